#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "PluginAuto/log4cplus/Log.h"
#include "PluginAuto/log4cplus/LogDestination.h"
#include "PluginAuto/log4cplus/LogDescriptor.h"

namespace PF {

// The log file: emptied when it opens, written through after every record, and rolled over
// within its limits (LogFileLimits, kept within their ranges here).
//
// The log writes only its own files. It opens its folder once and acts on its names inside it
// (the file, and "<file>.1" ... the old files), and it never follows a link at one of them: a
// symbolic link, or a file with other names (a hard link), found at the file's name is removed
// (the name only: the other file keeps its data) and a file of the log's own is made there, with
// a notice; roll-over renames and removes names within the folder and opens nothing old. A FIFO
// or a character device at the name is written as it is (a FIFO may hold the writer up; the
// browser never waits for it), without emptying or rolling over; anything else is not used.
//
// A name that cannot be made or used now, at the start or at a roll-over (a link put back as
// soon as it was removed, a folder at the name, a file of another kind), stops the file only for
// a while: it is tried again before a later record once retryPause has passed; meanwhile the file
// takes no records (the writer counts them) and writes nothing through a link.
//
// A write that fails (a full disk, a file past the process's file-size limit, which the writer
// thread meets as EFBIG since it blocks SIGXFSZ) ends the file's writing for good, with a notice.
// Writer thread only (LogWriter): made on the thread that starts logging, then opened, written,
// rolled over and closed only there.
class LogFile : public LogDestination {
public:
    // How long a name that could not be made is left before it is tried again.
    static constexpr std::chrono::milliseconds retryPause{1000};
    // How many times one try removes what stands at the name before it leaves the name to wait.
    static constexpr int mostRemovals = 3;

    // A file name is bytes here: one that is not UTF-8 is still a file to log to.
    LogFile(const std::string& path, const LogFileLimits& limits);

    void open(const Notify& notify) override;
    void write(const std::string& record, const Notify& notify) override;
    bool takesRecords() const override { return m_file.isOpen(); }
    // Makes the file again once retryPause has passed since its name could not be made.
    bool resume(const Notify& notify) override;
    void close() override;

private:
    // Opens the file at m_name in the folder, making it when it is not there; false when it
    // cannot be used, with a notice only when `told` (a name that fails again says nothing
    // new), and the file waits for retryPause.
    bool openFile(const Notify& notify, bool told = true);
    // Renames the file and the old files up by one and begins a new file.
    void rollOver(const Notify& notify);
    std::string oldName(int number) const;

    const std::string m_path;  // as configured, for notices
    std::string m_folder;
    std::string m_name;  // in the folder
    const std::int64_t m_maxFileSize;
    const int m_oldFiles;

    LogDescriptor m_folder_fd;  // the folder, opened once
    LogDescriptor m_file;
    bool m_regular = false;     // a regular file: it rolls over
    std::int64_t m_size = 0;    // written since it began
    std::int64_t m_rollAt = 0;  // rolls over once the size is past this
    bool m_waiting = false;     // the name could not be made: tried again at m_retryAt
    std::chrono::steady_clock::time_point m_retryAt;
};

}  // namespace PF

#pragma once

#include <log4cplus/fileappender.h>

#include <string>

#include "PluginAuto/log4cplus/Log.h"

namespace PF {

// The log file: emptied when it opens, written through after every record, and rolled over
// within its limits (LogFileLimits, kept within their ranges here).
//
// A write that fails (a full disk, a file past the process's file-size limit) ends the file's
// writing for good, reported once on standard error: the file is closed at once, so that the
// bytes the stream still holds are dropped on the thread that writes the log, which blocks
// SIGXFSZ, and not written again by whichever thread closes the file at shut-down (the
// browser's), where the signal would end the process.
//
// Threads: written on the log's queue thread (LogQueue); made and closed on the thread that
// starts and stops logging.
class LogFile : public log4cplus::RollingFileAppender {
public:
    // A file name is bytes here: one that is not UTF-8 is still a file to log to.
    LogFile(const std::string& path, const LogFileLimits& limits);

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override;

private:
    bool m_ended = false;  // a write failed; the queue's thread only
};

}  // namespace PF

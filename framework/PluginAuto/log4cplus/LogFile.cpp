/*
 * Keeps a log file within one folder, whose descriptor stays open so that the file is opened,
 * renamed and removed relative to it. open() gets the folder and hands over to openFile(), which
 * checks what stands at the name before using it. write() counts bytes and calls rollOver(), which
 * shifts the old names and comes back to openFile(). When openFile() fails it sets m_waiting and
 * m_retryAt, and resume() tries again from these.
 */
#include "PluginAuto/log4cplus/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace PF {

// Before C++17 a static constexpr member needs this definition once a reference binds to it, as
// adding retryPause to a time point does.
constexpr std::chrono::milliseconds LogFile::retryPause;
constexpr int LogFile::mostRemovals;

namespace {

// What a notice that the file cannot be made now ends with.
const char* const until_made =
    "; the log file takes no records until it can be made (it is tried again later, and the "
    "records meanwhile are counted)";

std::int64_t size_within_range(std::int64_t size) {
    // For example, a configured 1000 becomes 204800, and so does a negative size.
    return std::min(std::max(size, LogFileLimits::leastFileSize), LogFileLimits::mostFileSize);
}

// At least one old file is kept because rollOver() always needs the name ending in ".1" to move
// the current file to.
int old_files_within_range(int count) {
    return std::min(std::max(count, LogFileLimits::leastOldFiles), LogFileLimits::mostOldFiles);
}

}  // namespace

LogFile::LogFile(const std::string& path, const LogFileLimits& limits)
    : m_path(path),
      m_maxFileSize(size_within_range(limits.maxFileSize)),
      m_oldFiles(old_files_within_range(limits.oldFiles)) {
    // "/var/log/a.log" splits into "/var/log" and "a.log", "/a.log" into "/" and "a.log", and a
    // bare "a.log" gets the folder ".". "logs/" leaves an empty name, which open() refuses.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        m_folder = ".";
        m_name = path;
    } else {
        m_folder = slash == 0 ? "/" : path.substr(0, slash);
        m_name = path.substr(slash + 1);
    }
}

void LogFile::open(const Notify& notify) {
    // This failure and the folder's below leave m_waiting false, so resume() does not try again.
    if (m_name.empty()) {
        notify(true, "the log file " + m_path + " names no file; the log file takes no records");
        return;
    }
    m_folder_fd = LogDescriptor::owning(
        ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
    if (!m_folder_fd.isOpen()) {
        notify(true, "cannot open the folder of the log file " + m_path + ": " +
                         LogDescriptor::errorText(errno) + "; the log file takes no records");
        return;
    }
    openFile(notify);
}

bool LogFile::openFile(const Notify& notify, bool told) {
    const int folder = m_folder_fd.fd();
    const char* removed = nullptr;  // what stood at the name and was removed
    const auto said_removed = [&] {
        if (removed)
            notify(false, "the log file " + m_path + " was " + removed +
                              "; that name was removed, to make a file of the log's own there");
    };
    // A removal is reported even when `told` is false, since it changed something on disk; only
    // the failure itself stays quiet.
    const auto failed = [&](const std::string& text) {
        said_removed();
        if (told) notify(true, text + until_made);
        m_waiting = true;
        m_retryAt = std::chrono::steady_clock::now() + retryPause;
        return false;
    };
    // O_TRUNC is left out on purpose: the file is emptied by ftruncate further down, after its
    // kind has been looked at.
    const int plain = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    int flags = plain;
    for (int removals = 0;;) {
        LogDescriptor file = LogDescriptor::owning(openat(folder, m_name.c_str(), flags, 0666));
        // Saved at once, because fstat and later calls can overwrite errno.
        const int opened = errno;
        struct stat found;
        const bool known = file.isOpen() && fstat(file.fd(), &found) == 0;
        // A name that leads elsewhere (a symbolic link, which O_NOFOLLOW refuses, or another
        // name of a file) loses that name: a file of our own takes its place, made new. Whatever
        // was put back there at once (O_EXCL then fails) is looked at again, and a link removed
        // again, a few times before the name waits.
        const bool link = !file.isOpen() && opened == ELOOP;
        const bool other_names = known && S_ISREG(found.st_mode) && found.st_nlink > 1;
        // Something took the name between the removal and the exclusive open. Going back to the
        // plain flags opens it, so that it can be examined like the first one.
        if (!file.isOpen() && opened == EEXIST && flags != plain) {
            flags = plain;
            continue;
        }
        if ((link || other_names) && removals < mostRemovals) {
            file.reset();
            // ENOENT counts as success: the name is already gone, which is all the removal wanted.
            if (unlinkat(folder, m_name.c_str(), 0) != 0 && errno != ENOENT) {
                return failed("the log file " + m_path + " is " +
                              (link ? "a symbolic link" : "a file with other names") +
                              ", which cannot be removed: " + LogDescriptor::errorText(errno));
            }
            removed = link ? "a symbolic link" : "a file with other names";
            ++removals;
            // With O_EXCL the next open either creates a new file or fails with EEXIST; it cannot
            // pick up one that already exists.
            flags = plain | O_EXCL;
            continue;
        }
        if (!file.isOpen())
            return failed("cannot open the log file " + m_path + ": " +
                          LogDescriptor::errorText(opened));
        if (!known ||
            !(S_ISREG(found.st_mode) || S_ISFIFO(found.st_mode) || S_ISCHR(found.st_mode)))
            return failed("the log file " + m_path +
                          " is not a file, a FIFO or a character device");
        m_regular = S_ISREG(found.st_mode);
        if (m_regular && ftruncate(file.fd(), 0) != 0)
            return failed("cannot empty the log file " + m_path + ": " +
                          LogDescriptor::errorText(errno));
        said_removed();
        m_waiting = false;
        m_file = std::move(file);
        m_size = 0;
        // rollOver() may later push this threshold up, so each new file starts again from the
        // configured size.
        m_rollAt = m_maxFileSize;
        return true;
    }
}

bool LogFile::resume(const Notify& notify) {
    // A file ended by a failed write has m_waiting false and stays closed. The steady clock keeps
    // changes of the system time from stretching or cutting the pause.
    if (!m_waiting || std::chrono::steady_clock::now() < m_retryAt) return false;
    return openFile(notify, false);
}

void LogFile::write(const std::string& record, const Notify& notify) {
    if (!m_file.isOpen()) return;
    const int error = m_file.writeAll(record.data(), record.size());
    if (error) {
        m_file.reset();
        notify(true, "cannot write the log file " + m_path + ": " +
                         LogDescriptor::errorText(error) + "; it takes no more records");
        return;
    }
    m_size += static_cast<std::int64_t>(record.size());
    // The check follows the write, so a record is not split between files. With a limit of
    // 10485760, a file at 10485700 takes a 100-byte record whole, reaches 10485800 and rolls over;
    // one at exactly 10485760 does not.
    if (m_regular && m_size > m_rollAt) rollOver(notify);
}

std::string LogFile::oldName(int number) const {
    return m_name + "." + std::to_string(number);
}

void LogFile::rollOver(const Notify& notify) {
    const int folder = m_folder_fd.fd();
    // Names only, inside the folder: whatever stands at an old file's name moves or goes as a
    // name, and nothing is opened but the new file.
    unlinkat(folder, oldName(m_oldFiles).c_str(), 0);
    // Goes from the highest number down, so each target name is already free. With three old
    // files, ".3" is removed, ".2" becomes ".3" and ".1" becomes ".2". Gaps are normal while few
    // files exist, so failed renames are ignored.
    for (int number = m_oldFiles - 1; number >= 1; --number)
        renameat(folder, oldName(number).c_str(), folder, oldName(number + 1).c_str());
    if (renameat(folder, m_name.c_str(), folder, oldName(1).c_str()) != 0) {
        notify(false, "cannot roll the log file " + m_path + " over: " +
                          LogDescriptor::errorText(errno) + "; it grows on, and tries again " +
                          std::to_string(m_maxFileSize) + " bytes later");
        // The descriptor still writes to the same file. Failing at 10485800 bytes with a limit of
        // 10485760 puts the next try past 20971560, instead of at every record.
        m_rollAt = m_size + m_maxFileSize;
        return;
    }
    // Closed before the new file is opened: if openFile() fails, later records must not go on into
    // the file now named ".1", and takesRecords() has to answer false.
    m_file.reset();
    openFile(notify);
}

void LogFile::close() {
    // Cleared so that a later resume() does not try to make the file again once its folder is
    // closed.
    m_waiting = false;
    m_file.reset();
    m_folder_fd.reset();
}

}  // namespace PF

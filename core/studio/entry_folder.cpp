#include "core/studio/entry_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/path.hpp>
#include <iterator>

namespace fs = boost::filesystem;

namespace tirov {
namespace audio {

namespace {

boost::system::error_code system_error(int number) {
    return boost::system::error_code(number, boost::system::system_category());
}

// One level below `at`, never through a link: O_NOFOLLOW with O_DIRECTORY refuses a link to a
// folder as no folder. O_PATH: reaching a level needs no right to read it.
int open_level(int at, const std::string& level) {
    return ::openat(at, level.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool is_link(int at, const std::string& level) {
    struct stat info;
    return ::fstatat(at, level.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

entry_folder::entry_folder(const std::string& resolved, bool make_last) : m_current(false) {
    reach(resolved, make_last);
}

void entry_folder::reach(const std::string& resolved, bool make_last) {
    // The system's error, and the level where it met it with its text (or what it met there).
    const auto fail = [this](int number, const std::string& where,
                             const std::string& what = std::string()) {
        m_error = system_error(number);
        m_why = where + (what.empty() ? ": " + m_error.message() : what);
    };
    const fs::path folder(resolved);
    if (!folder.is_absolute()) return fail(EINVAL, resolved + " is not absolute");
    file_descriptor at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.valid()) return fail(errno, "/");
    fs::path reached("/");
    const fs::path levels = folder.relative_path();
    for (fs::path::const_iterator it = levels.begin(); it != levels.end(); ++it) {
        const std::string level = it->string();
        reached /= *it;
        // A resolved folder has none of these; the system would take them where they lead.
        if (level.empty() || level == "." || level == "..")
            return fail(EINVAL, resolved + " is not resolved");
        file_descriptor next(open_level(at.get(), level));
        if (!next.valid() && errno == ENOENT && make_last && std::next(it) == levels.end()) {
            if (::mkdirat(at.get(), level.c_str(), 0777) != 0 && errno != EEXIST)
                return fail(errno, "cannot make " + reached.string());
            next = file_descriptor(open_level(at.get(), level));
        }
        if (!next.valid()) {
            const int number = errno;
            if (is_link(at.get(), level))
                return fail(ELOOP, reached.string(), " is a symbolic link, not followed");
            return fail(number, reached.string());
        }
        at = std::move(next);
    }
    m_fd = std::move(at);
}

int entry_folder::fd() const {
    return m_current ? AT_FDCWD : m_fd.get();
}

bool entry_folder::rename(const std::string& from, const std::string& to,
                          boost::system::error_code& ec) const {
    if (::renameat(fd(), from.c_str(), fd(), to.c_str()) != 0) {
        ec = system_error(errno);
        return false;
    }
    ec.clear();
    return true;
}

bool entry_folder::remove(const std::string& name, boost::system::error_code& ec) const {
    struct stat info;
    if (::fstatat(fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        ec = system_error(errno == ENOTDIR ? ENOENT : errno);
        return false;
    }
    if (::unlinkat(fd(), name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0) {
        ec = system_error(errno);
        return false;
    }
    ec.clear();
    return true;
}

}  // namespace audio
}  // namespace tirov

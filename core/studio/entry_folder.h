#pragma once

#include <boost/system/error_code.hpp>
#include <string>

#include "core/binary/file_descriptor.h"

namespace tirov {
namespace audio {

// The folder in which a file operation meets its entry by name.
//
// The current folder takes a name as a path as it stands: the system resolves it when the
// operation runs, links and all (the "all" policy, and callers that name their own file).
//
// A judged folder is the folder page_path judged to lie in the sandbox, reached anew from the
// root one level at a time without following a symbolic link, and held open: a level swapped
// for a link (or anything else) after the judgement fails the operation instead of taking it
// elsewhere, and what the operation creates, renames or removes stays in the folder it holds.
//
// Any thread, one at a time: a studio worker for saves and loads, the browser's main thread for
// removals. The operation that makes it owns it; the descriptor is closed with it.
class entry_folder {
public:
    // The current folder.
    entry_folder() = default;
    // Reaches `resolved` (absolute, links resolved, no "." or "..": page_path::folder). With
    // make_last its last level is made first when it is missing, as a save makes one level.
    // Never throws: opened() tells whether it worked, error() and why() what failed.
    entry_folder(const std::string& resolved, bool make_last);

    bool opened() const { return !m_error; }
    // The system's error, and the level it met it at (a link met: ELOOP), for the log.
    const boost::system::error_code& error() const { return m_error; }
    const std::string& why() const { return m_why; }

    // For the *at calls of an operation: the held folder, or AT_FDCWD for the current one.
    int fd() const;

    // Renames `from` to `to` in the folder, replacing what `to` names. False with the error.
    bool rename(const std::string& from, const std::string& to,
                boost::system::error_code& ec) const;
    // Removes one file, symbolic link (never its target) or empty folder. False with the error:
    // ENOENT when there is no such entry (also when a level on its way is no folder).
    bool remove(const std::string& name, boost::system::error_code& ec) const;

private:
    void reach(const std::string& resolved, bool make_last);

    bool m_current = true;
    file_descriptor m_fd;
    boost::system::error_code m_error;
    std::string m_why;
};

}  // namespace audio
}  // namespace tirov

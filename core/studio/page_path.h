#pragma once

#include <string>

namespace tirov {
namespace audio {

// A path as page script (or the default record file) names it, placed for the file policy: the
// one place that resolves such a path and says whether it lies in the sandbox. Saves and loads
// (record_files::choose_path) and removals (filesystem_entry) take their paths from here. Runs
// on the calling thread: the browser's main thread for the members, a worker for the items of
// a multi-record save.
struct page_path {
    // Templates expanded and made absolute against the current folder, otherwise as named: no
    // link followed, "." and ".." kept, so that the system meets the path that was judged.
    // Relative when the current folder is unknown.
    std::string path;
    bool absolute = false;

    // Whether the path names an entry in the sandbox folder or below it: its last element is a
    // name (not "." or ".."), and its folder, reached through whatever links lead there, is the
    // sandbox folder or lies below it. The sandbox folder is the folder of
    // "audio.record_file_prefix", its "." and ".." folded as written ("<dir>/sub/../take." names
    // <dir>). It must not be a symbolic link itself, dangling or not: a link there would take
    // every file elsewhere. Links in the folders above it are the user's own choice (a home on
    // another disk) and are followed. The last element of the path is never followed: the
    // operations meet a link there themselves (a save replaces it, a sandboxed load refuses it,
    // a removal removes the link).
    bool in_sandbox = false;

    // Why the path is not absolute (the system's text) or not in the sandbox; for the log.
    std::string reason;

    // Throws std::exception only when a template of `named` cannot be expanded (the random
    // source of "@{random-uuid}"); a prefix that cannot be is only a reason.
    static page_path resolve(const std::string& named);
};

}  // namespace audio
}  // namespace tirov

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
    // Relative when the current folder is unknown; empty when refused.
    std::string path;
    bool absolute = false;

    // The path, or what a template made of it, cannot name a file: it holds a NUL, where the
    // system would end the name, so that the file met would be another than the one judged.
    // (Linux takes every other byte in a name; "/" only separates.) Nothing may use it; it is
    // neither absolute nor in the sandbox, and `reason` says why.
    bool refused = false;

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

    // Set when in_sandbox: the entry's folder as judged (absolute, every link resolved, no "."
    // or "..") and the entry's name in it. A sandboxed operation meets the entry there through
    // entry_folder, which reaches that folder anew without following a link, so a folder
    // swapped for a link after the judgement cannot take the operation elsewhere.
    std::string folder;
    std::string name;

    // Why the path is refused, not absolute (the system's text) or not in the sandbox; for the
    // log.
    std::string reason;

    // Throws std::exception only when a template of `named` cannot be expanded (the random
    // source of "@{random-uuid}"); a prefix that cannot be is only a reason, and so is a NUL in
    // the path, in what its templates gave or in the prefix.
    static page_path resolve(const std::string& named);

    // Whether a text may name a file (it holds no NUL); false with the reason. resolve judges
    // every path with it; a path nobody uses (the page's, under the sandbox) is not judged.
    static bool nameable(const std::string& text, std::string& why);
};

}  // namespace audio
}  // namespace tirov

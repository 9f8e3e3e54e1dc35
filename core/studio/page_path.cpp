#include "core/studio/page_path.h"

#include <boost/filesystem.hpp>
#include <exception>

#include "ScriptingCore/nul_written_out.h"
#include "core/studio/record_files.h"
#include "core/util/path_util.h"

namespace fs = boost::filesystem;

namespace tirov {
namespace audio {

namespace {

// Made absolute against the current folder (the empty path is the current folder); left
// relative, with the system's reason, when the current folder is unknown.
fs::path absolute_of(const fs::path& path, std::string& reason) {
    if (path.is_absolute()) return path;
    boost::system::error_code ec;
    const fs::path current = fs::current_path(ec);
    if (ec) {
        reason = ec.message();
        return path;
    }
    return fs::absolute(path, current);
}

// The sandbox folder, resolved where it leads; false with the reason when the prefix's folder
// cannot serve as one. Its "." and ".." are folded as written, so it is the folder the
// configuration names; a default file's own path keeps them and is judged where it leads.
bool sandbox_folder(fs::path& reached, std::string& why) {
    fs::path folder;
    try {
        std::string reason;
        const std::string expanded = util::path_interpolate(record_files::record_file_prefix());
        if (!page_path::nameable(expanded, reason)) {
            why = "sandbox folder of the prefix " + reason;
            return false;
        }
        // The folder part first: an empty one (a prefix without "/") is the current folder.
        const fs::path prefix(expanded);
        folder = absolute_of(prefix == prefix.root_path() ? prefix : prefix.parent_path(), reason);
        if (!reason.empty()) {
            why = "sandbox folder " + folder.string() + ": " + reason;
            return false;
        }
    } catch (const std::exception& e) {
        why = std::string("sandbox folder unknown: ") + e.what();
        return false;
    }
    folder = folder.lexically_normal();
    while (folder.filename() == ".") folder = folder.parent_path();
    if (folder.filename() == "..") {  // only "/..": above the root
        why = "sandbox folder " + folder.string() + " names no folder";
        return false;
    }
    if (folder == folder.root_path()) {
        reached = folder;
        return true;
    }
    boost::system::error_code ec;
    const fs::path above = fs::weakly_canonical(folder.parent_path(), ec);
    if (!ec) reached = fs::weakly_canonical(folder, ec);
    // A dangling link resolves to its own name: it is refused by what it is. A folder not
    // there yet (the save makes it) has no status.
    boost::system::error_code missing;
    const bool link = fs::is_symlink(fs::symlink_status(folder, missing));
    if (ec || link || reached != above / folder.filename()) {
        why = "sandbox folder " + folder.string() +
              (ec     ? ": " + ec.message()
               : link ? " is a symbolic link"
                      : " leads to " + reached.string());
        return false;
    }
    return true;
}

// Whether the absolute path names an entry at or below the resolved sandbox folder, its own
// last element not followed; if so, the place gets the entry's resolved folder and its name.
bool lies_in(const fs::path& path, const fs::path& sandbox, page_path& place) {
    const fs::path name = path.filename();
    if (path == path.root_path() || name.empty() || name == "." || name == "..") {
        place.reason = path.string() + " names no entry of a folder";
        return false;
    }
    boost::system::error_code ec;
    const fs::path folder = fs::weakly_canonical(path.parent_path(), ec);
    if (ec) {
        place.reason = path.string() + ": " + ec.message();
        return false;
    }
    fs::path::const_iterator f = folder.begin();
    for (fs::path::const_iterator s = sandbox.begin(); s != sandbox.end(); ++s, ++f) {
        if (f == folder.end() || *f != *s) {
            place.reason = path.string() + " lies outside the sandbox folder " + sandbox.string();
            return false;
        }
    }
    place.folder = folder.string();
    place.name = name.string();
    return true;
}

}  // namespace

page_path page_path::resolve(const std::string& named) {
    page_path place;
    const std::string expanded = util::path_interpolate(named);
    if (!nameable(expanded, place.reason)) {
        place.refused = true;
        return place;
    }
    const fs::path path = absolute_of(fs::path(expanded), place.reason);
    place.path = path.string();
    place.absolute = place.reason.empty();
    fs::path sandbox;
    place.in_sandbox =
        place.absolute && sandbox_folder(sandbox, place.reason) && lies_in(path, sandbox, place);
    return place;
}

bool page_path::nameable(const std::string& text, std::string& why) {
    if (text.find('\0') == std::string::npos) return true;
    why = "\"" + PF::nul_written_out(text) + "\" holds a NUL, which no file name can";
    return false;
}

}  // namespace audio
}  // namespace tirov

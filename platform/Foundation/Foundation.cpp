/*
 * Finds the user's folders from the environment and joins or tidies paths purely as text, without
 * checking that they exist. A variable that is unset counts the same as an empty one, and each
 * lookup then falls back to a default. The home folder serves both the search paths and the
 * expansion of a leading tilde.
 */
#include "Foundation/Foundation.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// "~/<rest>" or, expanded, "<home>/<rest>"
std::string under_home(const std::string& rest, bool expand) {
    return (expand ? NSHomeDirectory() : std::string("~")) + "/" + rest;
}

}  // namespace

std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             NSSearchPathDomainMask domain,
                                                             bool expandTilde) {
    if (domain != NSUserDomainMask) return {};
    switch (directory) {
        case NSApplicationSupportDirectory: {
            const std::string xdg = env("XDG_DATA_HOME");
            // A folder named by the variable is returned as it stands, whatever expandTilde says.
            return {xdg.empty() ? under_home(".local/share", expandTilde) : xdg};
        }
        case NSDesktopDirectory: {
            const std::string xdg = env("XDG_DESKTOP_DIR");
            return {xdg.empty() ? under_home("Desktop", expandTilde) : xdg};
        }
    }
    return {};
}

std::string NSHomeDirectory() {
    const std::string home = env("HOME");
    if (!home.empty()) return home;
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "/";
}

std::string NSTemporaryDirectory() {
    std::string tmp = env("TMPDIR");
    if (tmp.empty()) tmp = "/tmp";
    if (tmp.back() != '/') tmp += '/';
    return tmp;
}

std::string stringByAppendingPathComponent(const std::string& path, const std::string& component) {
    if (component.empty()) return path;
    if (path.empty()) return component;
    // Only the separators at the joint are trimmed: "a//" and "/b" give "a/b". A path of slashes
    // alone is reduced to nothing, so "/" and "b" give "/b".
    const size_t keep = path.find_last_not_of('/');
    const size_t skip = component.find_first_not_of('/');
    return (keep == std::string::npos ? std::string() : path.substr(0, keep + 1)) + "/" +
           (skip == std::string::npos ? std::string() : component.substr(skip));
}

std::string stringByStandardizingPath(const std::string& path) {
    std::string p = path;
    // Only "~" alone or before a slash is expanded; "~name" stays as it is.
    if (!p.empty() && p[0] == '~' && (p.size() == 1 || p[1] == '/')) p = NSHomeDirectory() + p.substr(1);

    std::string out;
    size_t i = 0;
    // "/a//./b/" grows as "/", "/a", "/a/b": empty and "." parts add nothing. A ".." part is kept
    // like a name.
    while (i < p.size()) {
        const size_t next = p.find('/', i);
        const std::string part = p.substr(i, next == std::string::npos ? std::string::npos : next - i);
        if (i == 0 && part.empty()) {
            out = "/";  // absolute path
        } else if (!part.empty() && part != ".") {
            if (!out.empty() && out.back() != '/') out += '/';
            out += part;
        }
        if (next == std::string::npos) break;
        i = next + 1;
    }
    return out;
}

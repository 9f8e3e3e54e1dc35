#pragma once

// Stand-ins for the few Foundation services the plug-in uses, with the same roles on Linux:
// user folders come from $HOME and the XDG variables, the temporary folder from $TMPDIR.

#include <string>
#include <vector>

enum NSSearchPathDirectory {
    NSApplicationSupportDirectory,  // $XDG_DATA_HOME, or ~/.local/share
    NSDesktopDirectory,             // $XDG_DESKTOP_DIR, or ~/Desktop
};

enum NSSearchPathDomainMask {
    NSUserDomainMask = 1,
};

// The folders of that kind in the domain, first the preferred one. Without tilde expansion a
// folder under the home folder is written "~/...".
std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             NSSearchPathDomainMask domain,
                                                             bool expandTilde);

// The user's home folder: $HOME, or the password database's entry.
std::string NSHomeDirectory();

// The temporary folder, ending with "/": $TMPDIR, or /tmp/.
std::string NSTemporaryDirectory();

// `path` and `component` joined by exactly one "/" (`component` alone when `path` is empty;
// `path` unchanged when `component` is empty).
std::string stringByAppendingPathComponent(const std::string& path, const std::string& component);

// A leading "~" expanded, repeated and trailing separators and "." components removed.
std::string stringByStandardizingPath(const std::string& path);

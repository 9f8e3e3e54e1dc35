#pragma once

#include <string>

namespace tirov {

// What a pattern of "system.trusted" can promise. The gate matches the page's address, but a
// page can take any address of its own origin without navigating (history.pushState; older
// WebKit across file:// paths) and can script the frames of its origin: the narrowest boundary
// a pattern gives is an origin (scheme, host and port), and every local file shares one. A
// pattern that names a path within an origin looks narrower than it is, so the module warns
// about it when it starts.
class trusted_pattern {
public:
    // Whether the pattern names a path: false only when it reads, whole,
    //   [^] scheme "://" authority tail [$]
    // where the tail is ".*", "/.*", "(/.*)?" or "(?:/.*)?", and neither the scheme nor the
    // authority can match a "/", "?" or "#" (nor the scheme a ":"): no ".", no class that
    // admits one, no escape but \d, \w, \s and escaped punctuation, groups only "(" and "(?:",
    // and "|" only inside a group. Such a pattern matches every address of each origin whose
    // scheme and authority it matches. Where the scheme can be "file", the authority must also
    // match the empty one (file:///...), so that every local page is matched: "file:///.*" is
    // the narrowest file pattern that names no path. ".*" names none either. Any other valid
    // pattern names a path, also one this reading is too simple to clear; one that is no valid
    // regular expression names nothing (no page ever matches it, the gate reports it).
    static bool names_a_path(const std::string& pattern);

    // Logs at warn level, once for each distinct pattern of "system.trusted" that names a path,
    // "trusted pattern P names a path: every page of its origin can take that address". A
    // configuration that cannot be read warns of nothing (the gate reports it for each page).
    // Called once at the module's start, on the browser's main thread.
    static void warn_of_paths();
};

}  // namespace tirov

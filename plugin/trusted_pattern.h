#pragma once

#include <string>

namespace tirov {

// What a pattern of "system.trusted" can promise. The gate matches the page's address, but a
// page can take any address of its own origin without navigating (history.pushState; older
// WebKit across file:// paths) and can script the frames of its origin: the narrowest boundary
// a pattern gives is an origin (scheme, host and port), and every local file shares one. A
// pattern that names a path within an origin looks narrower than it is, and one whose host part
// runs on or whose port is left open trusts origins its author did not name, so the module warns
// about both when it starts.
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

    // Whether the pattern reaches past the origins it names: false only when it reads, whole,
    //   [^] scheme "://" host [":" port] rest [$]
    // where the scheme matches none of ":", "/", "?" and "#", "|" stands only inside a group,
    // the host part matches none of "/", "?", "#" and "@" (after an "@" the host is another)
    // and ends in text written out (literals, and groups and alternatives of them, each at most
    // optional: "(www\.)?example\.(com|org)"; "[a-z0-9-]+\.example\.com" ends so,
    // "example\.com[a-z.]*" does not), the rest can begin only with "/", "?" or "#" or be empty
    // (".*" can begin with anything: "www.example.com.attacker.test", ":8443"), and a port, when
    // the host part can match a ":", is ":" and digits written out once ("(:\d+)?" and
    // "(:8080)?" leave it open). Every file address shares one origin, so a pattern whose scheme
    // is "file" reaches no further. Any other valid pattern reaches past, also one this reading
    // is too simple to clear (".*" most of all); one that is no valid regular expression reaches
    // nothing.
    static bool reaches_past_its_origin(const std::string& pattern);

    // Logs at warn level, once for each distinct pattern of "system.trusted", "trusted pattern P
    // reaches past one origin: it also trusts other hosts or ports" when it does, and "trusted
    // pattern P names a path: every page of its origin can take that address" when it names a
    // path. A configuration that cannot be read warns of nothing (the gate reports it for each
    // page). Called once at the module's start, on the browser's main thread.
    static void warn_of_wide_patterns();
};

}  // namespace tirov

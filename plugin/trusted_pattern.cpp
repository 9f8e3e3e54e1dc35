#include "plugin/trusted_pattern.h"

#include <boost/format.hpp>
#include <boost/regex.hpp>
#include <cctype>
#include <exception>
#include <set>
#include <vector>

#include "core/settings/settings.h"
#include "core/util/log.h"

namespace tirov {

namespace {

// The pieces of a pattern as far as this reading needs them.
enum class kind { literal, any, escape, bracket, open, close, bar, quantifier, anchor };

struct token {
    kind what;
    std::string text;  // as written
    char c;            // a literal's character
};

bool is_repeat(const std::string& p, std::size_t at, std::size_t& end) {
    static const boost::regex repeat("\\{[0-9]+(,[0-9]*)?\\}");
    boost::smatch m;
    if (!boost::regex_search(p.begin() + at, p.end(), m, repeat, boost::match_continuous))
        return false;
    end = at + m.length(0);
    return true;
}

// The pattern's tokens; false when it holds a construct this reading does not clear: an escape
// of a letter or digit but \d, \w and \s, a group other than "(" and "(?:", a class that holds
// a "[".
bool tokenize(const std::string& p, std::vector<token>& out) {
    for (std::size_t i = 0; i < p.size();) {
        const char c = p[i];
        std::size_t end = i + 1;
        kind what = kind::literal;
        char literal = c;
        if (c == '\\') {
            if (end >= p.size()) return false;
            literal = p[end++];
            if (std::isalnum(static_cast<unsigned char>(literal))) {
                if (literal != 'd' && literal != 'w' && literal != 's') return false;
                what = kind::escape;
            }
        } else if (c == '[') {
            if (end < p.size() && p[end] == '^') ++end;
            if (end < p.size() && p[end] == ']') ++end;  // a member, not the end
            for (; end < p.size() && p[end] != ']'; ++end) {
                if (p[end] == '[') return false;
                if (p[end] == '\\') ++end;
            }
            if (end >= p.size()) return false;
            ++end;
            what = kind::bracket;
        } else if (c == '(') {
            if (p.compare(i, 3, "(?:") == 0)
                end = i + 3;
            else if (end < p.size() && (p[end] == '?' || p[end] == '*'))
                return false;  // flags, look-arounds, verbs
            what = kind::open;
        } else if (c == ')') {
            what = kind::close;
        } else if (c == '|') {
            what = kind::bar;
        } else if (c == '*' || c == '+' || c == '?') {
            if (end < p.size() && (p[end] == '?' || p[end] == '+')) ++end;  // lazy, possessive
            what = kind::quantifier;
        } else if (c == '{' && is_repeat(p, i, end)) {
            what = kind::quantifier;
        } else if (c == '.') {
            what = kind::any;
        } else if (c == '^' || c == '$') {
            what = kind::anchor;
        }
        out.push_back(token{what, p.substr(i, end - i), literal});
        i = end;
    }
    return true;
}

// Whether the token can match one of the characters.
bool admits(const token& t, const std::string& characters) {
    switch (t.what) {
        case kind::any:
            return true;
        case kind::literal:
            return characters.find(t.c) != std::string::npos;
        case kind::bracket:
            try {
                const boost::regex set(t.text);
                for (const char c : characters)
                    if (boost::regex_match(std::string(1, c), set)) return true;
                return false;
            } catch (const std::exception&) {
                return true;
            }
        default:  // \d, \w, \s and what matches no character
            return false;
    }
}

typedef std::vector<token>::const_iterator token_iterator;

// Whether the tokens can match only text without any of `forbidden`, with "|" only inside
// their own groups.
bool stays_within(token_iterator begin, token_iterator end, const std::string& forbidden) {
    int depth = 0;
    for (auto t = begin; t != end; ++t) {
        if (t->what == kind::open) {
            ++depth;
        } else if (t->what == kind::close) {
            if (--depth < 0) return false;
        } else if (t->what == kind::bar) {
            if (depth == 0) return false;
        } else if (admits(*t, forbidden)) {
            return false;
        }
    }
    return depth == 0;
}

std::string text_of(token_iterator begin, token_iterator end) {
    std::string text;
    for (auto t = begin; t != end; ++t) text += t->text;
    return text;
}

bool is(const token& t, kind what, char c = 0) {
    return t.what == what && (what != kind::literal || t.c == c);
}

bool any_rest(const token& any, const token& star) {
    return any.what == kind::any && star.what == kind::quantifier && star.text[0] == '*';
}

// Whether the last `tail` tokens match any rest of an address after its authority: "(/.*)?",
// "(?:/.*)?", "/.*" or ".*" (tail 6, 3 or 2).
bool any_rest_at_end(const std::vector<token>& t, std::size_t tail) {
    const std::size_t n = t.size();
    if (n < tail) return false;
    switch (tail) {
        case 6:
            return is(t[n - 6], kind::open) && is(t[n - 5], kind::literal, '/') &&
                   any_rest(t[n - 4], t[n - 3]) && is(t[n - 2], kind::close) &&
                   t[n - 1].text == "?";
        case 3:
            return is(t[n - 3], kind::literal, '/') && any_rest(t[n - 2], t[n - 1]);
        case 2:
            return any_rest(t[n - 2], t[n - 1]);
        default:
            return false;
    }
}

// The first "://" outside any group before `end`, which ends the scheme; `end` when none.
token_iterator scheme_end(token_iterator begin, token_iterator end) {
    int depth = 0;
    for (auto t = begin; end - t >= 3; ++t) {
        if (t->what == kind::open) ++depth;
        if (t->what == kind::close) --depth;
        if (depth == 0 && is(t[0], kind::literal, ':') && is(t[1], kind::literal, '/') &&
            is(t[2], kind::literal, '/'))
            return t;
    }
    return end;
}

// Whether the tokens before the last `tail` are a scheme, "://" and an authority that match
// whole schemes and authorities only, and, where the scheme can be "file", the empty authority.
bool origin_before(const std::vector<token>& tokens, std::size_t tail) {
    const auto head_end = tokens.cend() - static_cast<std::ptrdiff_t>(tail);
    const auto separator = scheme_end(tokens.cbegin(), head_end);
    if (separator == head_end) return false;
    const auto authority = separator + 3;
    if (!stays_within(tokens.cbegin(), separator, ":/?#") ||
        !stays_within(authority, head_end, "/?#"))
        return false;
    try {
        // Every local page shares one origin: a file pattern must take every file:/// address.
        const boost::regex scheme(text_of(tokens.cbegin(), separator));
        const boost::regex host(text_of(authority, head_end));
        return !boost::regex_match(std::string("file"), scheme) ||
               boost::regex_match(std::string(), host);
    } catch (const std::exception&) {
        return false;
    }
}

// The end of the piece that starts at `at`: one token or a whole group, with its quantifiers.
token_iterator piece_end(token_iterator at, token_iterator end) {
    auto next = at + 1;
    if (at->what == kind::open) {
        for (int depth = 1; next != end && depth > 0; ++next) {
            if (next->what == kind::open) ++depth;
            if (next->what == kind::close) --depth;
        }
    }
    while (next != end && next->what == kind::quantifier) ++next;
    return next;
}

// Whether the piece matches only text written out in it: literals, and groups and
// alternatives of them, each at most optional ("(www\.)?", "(com|org)").
bool written_out(token_iterator begin, token_iterator end) {
    for (auto t = begin; t != end; ++t) {
        const bool fixed = t->what == kind::quantifier
                               ? t->text[0] == '?'
                               : t->what == kind::literal || t->what == kind::open ||
                                     t->what == kind::close || t->what == kind::bar;
        if (!fixed) return false;
    }
    return true;
}

// Whether text the tokens match can begin with a character not in `allowed` (matching nothing
// is the end of the address). boost::regex answers: a partial match of one character is the
// start of a match. Unsure is yes.
bool can_begin_outside(token_iterator begin, token_iterator end, const std::string& allowed) {
    if (begin == end) return false;
    try {
        const boost::regex rest("(?:" + text_of(begin, end) + ")\\z");
        boost::smatch match;
        for (int c = 1; c < 256; ++c) {
            if (allowed.find(static_cast<char>(c)) != std::string::npos) continue;
            const std::string first(1, static_cast<char>(c));
            if (boost::regex_search(first, match, rest,
                                    boost::match_partial | boost::match_continuous))
                return true;
        }
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

// Whether the host part [begin, end) fixes the port: it matches no ":", or it ends in ":" and
// digits, each a bare literal (no class, group or quantifier).
bool port_fixed(token_iterator begin, token_iterator end) {
    auto t = begin;
    while (t != end && stays_within(t, piece_end(t, end), ":")) t = piece_end(t, end);
    if (t == end) return true;
    const auto bare = [end](token_iterator piece) {
        return piece->what == kind::literal && piece_end(piece, end) == piece + 1;
    };
    if (!bare(t) || t->c != ':' || t + 1 == end) return false;
    for (++t; t != end; ++t)
        if (!bare(t) || !std::isdigit(static_cast<unsigned char>(t->c))) return false;
    return true;
}

// Whether what follows the scheme's "://" at `host` can match more than the origins it names:
// the host part (the pieces that match none of "/", "?", "#" and "@", after which the host
// would be another) ends in a piece that is not written out ("[a-z.]*", "(:\d+)?"), or what
// follows it can begin with anything but "/", "?" or "#", or its port is not fixed.
bool reaches_past(token_iterator host, token_iterator end) {
    std::vector<token_iterator> pieces;
    auto rest = host;
    while (rest != end) {
        const auto next = piece_end(rest, end);
        if (!stays_within(rest, next, "/?#@")) break;
        pieces.push_back(rest);
        rest = next;
    }
    auto after_host = rest;
    while (!pieces.empty() && !written_out(pieces.back(), after_host)) {
        after_host = pieces.back();
        pieces.pop_back();
    }
    return can_begin_outside(after_host, end, "/?#") || !port_fixed(host, rest);
}

// The pattern's tokens without the anchors a whole match needs not; false when this reading
// does not clear its constructs.
bool read(const std::string& pattern, std::vector<token>& tokens) {
    if (!tokenize(pattern, tokens)) return false;
    if (!tokens.empty() && tokens.front().text == "^") tokens.erase(tokens.begin());
    if (!tokens.empty() && tokens.back().text == "$") tokens.pop_back();
    return true;
}

bool valid(const std::string& pattern) {
    try {
        boost::regex checked(pattern);
        return true;
    } catch (const std::exception&) {
        return false;  // no page ever matches it
    }
}

}  // namespace

bool trusted_pattern::names_a_path(const std::string& pattern) {
    if (!valid(pattern)) return false;
    std::vector<token> tokens;
    if (!read(pattern, tokens)) return true;
    if (tokens.size() == 2 && any_rest_at_end(tokens, 2)) return false;  // ".*": every address
    // "file://.*" ends in "/.*" too: each reading of the end is tried.
    for (const std::size_t tail : {6u, 3u, 2u})
        if (any_rest_at_end(tokens, tail) && origin_before(tokens, tail)) return false;
    return true;
}

bool trusted_pattern::reaches_past_its_origin(const std::string& pattern) {
    if (!valid(pattern)) return false;
    std::vector<token> tokens;
    if (!read(pattern, tokens)) return true;
    const auto separator = scheme_end(tokens.cbegin(), tokens.cend());
    if (separator == tokens.cend() || !stays_within(tokens.cbegin(), separator, ":/?#"))
        return true;
    // Every local page shares the one origin of file addresses, whatever follows.
    if (text_of(tokens.cbegin(), separator) == "file") return false;
    return reaches_past(separator + 3, tokens.cend());
}

void trusted_pattern::warn_of_wide_patterns() {
    std::vector<std::string> patterns;
    try {
        patterns = settings::instance().get_sequence<std::string>("system.trusted", ";", "");
    } catch (const std::exception&) {
        return;
    }
    std::set<std::string> warned;
    for (const std::string& pattern : patterns) {
        if (pattern.empty() || !warned.insert(pattern).second) continue;
        if (reaches_past_its_origin(pattern))
            TIROV_LOG_WARN(boost::format("trusted pattern %1% reaches past one origin: it also "
                                         "trusts other hosts or ports") %
                           pattern);
        if (names_a_path(pattern))
            TIROV_LOG_WARN(boost::format("trusted pattern %1% names a path: every page of its "
                                         "origin can take that address") %
                           pattern);
    }
}

}  // namespace tirov

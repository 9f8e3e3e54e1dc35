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

// Whether the tokens can match only text without any of `forbidden`, with "|" only inside
// their own groups.
bool stays_within(std::vector<token>::const_iterator begin, std::vector<token>::const_iterator end,
                  const std::string& forbidden) {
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

std::string text_of(std::vector<token>::const_iterator begin,
                    std::vector<token>::const_iterator end) {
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

// Whether the tokens before the last `tail` are a scheme, "://" and an authority that match
// whole schemes and authorities only, and, where the scheme can be "file", the empty authority.
bool origin_before(const std::vector<token>& tokens, std::size_t tail) {
    const auto head_end = tokens.cend() - static_cast<std::ptrdiff_t>(tail);
    // The first "://" outside any group ends the scheme.
    auto separator = tokens.cend();
    int depth = 0;
    for (auto t = tokens.cbegin(); t + 3 <= head_end; ++t) {
        if (t->what == kind::open) ++depth;
        if (t->what == kind::close) --depth;
        if (depth == 0 && is(t[0], kind::literal, ':') && is(t[1], kind::literal, '/') &&
            is(t[2], kind::literal, '/')) {
            separator = t;
            break;
        }
    }
    if (separator == tokens.cend()) return false;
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

}  // namespace

bool trusted_pattern::names_a_path(const std::string& pattern) {
    try {
        boost::regex checked(pattern);
    } catch (const std::exception&) {
        return false;  // no page ever matches it
    }
    std::vector<token> tokens;
    if (!tokenize(pattern, tokens)) return true;
    // A whole match needs no anchors.
    if (!tokens.empty() && tokens.front().text == "^") tokens.erase(tokens.begin());
    if (!tokens.empty() && tokens.back().text == "$") tokens.pop_back();
    if (tokens.size() == 2 && any_rest_at_end(tokens, 2)) return false;  // ".*": every address
    // "file://.*" ends in "/.*" too: each reading of the end is tried.
    for (const std::size_t tail : {6u, 3u, 2u})
        if (any_rest_at_end(tokens, tail) && origin_before(tokens, tail)) return false;
    return true;
}

void trusted_pattern::warn_of_paths() {
    std::vector<std::string> patterns;
    try {
        patterns = settings::instance().get_sequence<std::string>("system.trusted", ";", "");
    } catch (const std::exception&) {
        return;
    }
    std::set<std::string> warned;
    for (const std::string& pattern : patterns) {
        if (pattern.empty() || !names_a_path(pattern) || !warned.insert(pattern).second) continue;
        TIROV_LOG_WARN(boost::format("trusted pattern %1% names a path: every page of its origin "
                                     "can take that address") %
                       pattern);
    }
}

}  // namespace tirov

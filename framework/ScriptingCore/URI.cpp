/*
 * Splits a URL text into its fields, prints the fields back as text, and tests whether a domain is
 * a registered local host. The constructor cuts pieces off the text in a fixed order: protocol,
 * then login, port and domain, then fragment and query, and what is left becomes the path. Path
 * and query are decoded on the way in and encoded again by toString, while login and fragment pass
 * through unchanged. The registered hosts sit in one static map without a lock, shared by every
 * URI object.
 */
#include "ScriptingCore/URI.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/lexical_cast.hpp>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "loader/module_static.h"

namespace PF {

namespace {

// Plain range tests do not depend on the locale and accept negative char values, which
// std::isalnum does not.
bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string ascii_lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The port text: decimal digits only, 0 to 65535. A sign, a blank or a larger number is refused
// rather than wrapped into 16 bits, which would name another port.
uint16_t parse_port(const std::string& text) {
    const boost::bad_lexical_cast refused(typeid(std::string), typeid(uint16_t));
    if (text.empty()) throw refused;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw refused;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Testing after each digit keeps value at 655359 or less, so a digit string of any length
        // cannot overflow it.
        if (value > 65535) throw refused;
    }
    return static_cast<uint16_t>(value);
}

}  // namespace

URI::URI(const std::string& url) : port(0) {
    std::string rest = url;
    const size_t scheme_end = url.find("://");
    // Without "://" the protocol stays empty and the text is still read as authority and path:
    // "h/a" gives domain "h" and path "/a".
    if (scheme_end != std::string::npos) {
        protocol = ascii_lower(url.substr(0, scheme_end));
        rest = url.substr(scheme_end + 3);
    }
    for (char c : protocol) {
        if (!is_ascii_alnum(c))
            throw std::runtime_error("URI: invalid characters in protocol part");
    }

    if (protocol != "file") {  // a file URL is all path
        // The authority ends where the path, the query or the fragment begins; without a path
        // the path is "/".
        const size_t authority_end = rest.find_first_of("/\\?#");
        std::string authority = rest.substr(0, authority_end);
        rest = authority_end == std::string::npos ? std::string() : rest.substr(authority_end);
        if (rest.empty() || rest[0] == '?' || rest[0] == '#') rest.insert(0, "/");

        // The login goes first, so a colon inside it is not taken for the port's: "a:b@h:81" gives
        // login "a:b", port 81 and domain "h".
        const size_t at = authority.find('@');
        if (at != std::string::npos) {
            login = authority.substr(0, at);
            authority.erase(0, at + 1);
        }
        const size_t colon = authority.find(':');
        if (colon != std::string::npos) {
            port = parse_port(authority.substr(colon + 1));
            authority.erase(colon);
        }
        domain = ascii_lower(authority);
    }

    // The fragment is cut before the query is sought, because a "?" after "#" belongs to the
    // fragment: "/a#b?c" has no query.
    const size_t hash = rest.find('#');
    if (hash != std::string::npos) {
        fragment = rest.substr(hash + 1);
        rest.erase(hash);
    }
    const size_t question = rest.find('?');
    if (question != std::string::npos) {
        parse_query_data(rest.substr(question + 1));
        rest.erase(question);
    }
    // Decoding comes last, so an escaped separator stays part of the path: "/a%3fb" becomes
    // "/a?b".
    path = url_decode(rest);
}

std::map<std::string, std::string> URI::m_lhMap;

// Registering a host again replaces its address. The lookup is exact and parsed domains are lower
// case, so host must be lower case to match.
void URI::registerValidLocalhost(const std::string& host, const std::string& address) {
    m_lhMap[host] = address.empty() ? std::string("127.0.0.1") : address;
}

void URI::resetValidLocalhost() {
    m_lhMap.clear();
}

// An unregistered domain returns before any name lookup. A failed lookup counts as not local.
bool URI::isLocalhost() const {
    const std::map<std::string, std::string>::const_iterator entry = m_lhMap.find(domain);
    if (entry == m_lhMap.end()) return false;
    // Made on first use and kept while a thread of the module may resolve.
    static tirov::platform::module_static<boost::asio::io_context> service(
        new boost::asio::io_context());
    boost::system::error_code error;
    boost::asio::ip::tcp::resolver resolver(*service);
    const boost::asio::ip::tcp::resolver::results_type results =
        resolver.resolve(domain, "80", error);
    if (error) return false;
    // One matching address among several is enough. The comparison is on text, so the registered
    // address must be spelled as to_string prints it.
    for (const boost::asio::ip::tcp::resolver::results_type::value_type& found : results) {
        if (found.endpoint().address().to_string() == entry->second) return true;
    }
    return false;
}

URI URI::fromString(const std::string& url) {
    return URI(url);
}

std::string URI::toString(bool includeDomain) const {
    std::string out;
    if (includeDomain) {
        out = protocol + "://";
        if (!login.empty()) out += login + "@";
        out += domain;
        if (port != 0) out += ":" + std::to_string(port);
    }
    out += url_encode(path);
    char separator = '?';
    for (const QueryMap::value_type& pair : query_data) {
        out += separator;
        out += url_encode(pair.first) + "=" + url_encode(pair.second);
        separator = '&';
    }
    if (!fragment.empty()) out += "#" + fragment;
    return out;
}

bool URI::operator==(const URI& other) const {
    return protocol == other.protocol && login == other.login && domain == other.domain &&
           port == other.port && path == other.path && fragment == other.fragment &&
           query_data == other.query_data;
}

// The component is plain text, since toString encodes the path later. "/a/" with "/b" gives
// "/a/b".
void URI::appendPathComponent(const std::string& component) {
    if (component.empty()) return;
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (component[0] != '/') path += '/';
    path += component;
}

std::string URI::filename() const {
    if (path.empty() || path.back() == '/') return std::string();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string URI::url_encode(const std::string& in) {
    static const char digits[] = "0123456789abcdef";
    static const std::string kept = "!$'()*+,-./_";
    std::string out;
    out.reserve(in.size());
    for (char c : in) {
        if (is_ascii_alnum(c) || kept.find(c) != std::string::npos) {
            out += c;
        } else {
            // A plain char may be negative, and shifting it would give an index outside digits.
            const unsigned char byte = static_cast<unsigned char>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0f];
        }
    }
    return out;
}

std::string URI::url_decode(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // The length test runs first, so a cut-off escape such as "%4" at the end is copied
        // unchanged.
        if (in[i] == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 &&
            hex_value(in[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
            // Skips both digits, so decoded output is not decoded again: "%2541" gives "%41".
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

void URI::parse_query_data(const std::string& query) {
    // Runs of separators count as one; a leading or trailing "&" makes no empty pair.
    std::vector<std::string> pieces;
    boost::split(pieces, query, boost::is_any_of("&"), boost::token_compress_on);
    for (const std::string& piece : pieces) {
        if (piece.empty()) continue;
        std::vector<std::string> parts;  // parts after the second are dropped
        boost::split(parts, piece, boost::is_any_of("="), boost::token_compress_on);
        // Splitting precedes decoding, so "a=b%26c" stays one pair with the value "b&c".
        query_data[url_decode(parts[0])] = parts.size() > 1 ? url_decode(parts[1]) : std::string();
    }
}

}  // namespace PF

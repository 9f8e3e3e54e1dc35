#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace PF {

// A parsed URL: protocol, login, domain, port, percent-decoded path, query pairs and fragment.
// It prints back as text, compares field by field, edits its path, and percent-encodes and
// decodes text. A plain value: no locks, one thread at a time.
class URI {
public:
    typedef std::map<std::string, std::string> QueryMap;

    URI() : port(0) {}

    // Parses `url`. Failures: std::runtime_error "URI: invalid characters in protocol part" for
    // a protocol that is not all ASCII letters and digits; boost::bad_lexical_cast for a port
    // that is not a decimal number from 0 to 65535 written with digits only (a sign or a
    // larger number is an error, never wrapped into another port). The authority also ends
    // where a query or fragment begins, so "http://h?q" names the host "h".
    explicit URI(const std::string& url);
    static URI fromString(const std::string& url);

    // The URL text; with `includeDomain` false only path, query and fragment.
    std::string toString(bool includeDomain) const;

    bool operator==(const URI& other) const;

    // Appends one component to the path with a single "/" between; an empty one changes nothing.
    void appendPathComponent(const std::string& component);
    // The path's last component; empty when the path is empty or ends with "/".
    std::string filename() const;

    // Every byte but ASCII letters, digits and ! $ ' ( ) * + , - . / _ as "%" and two lower-case
    // hexadecimal digits.
    static std::string url_encode(const std::string& in);
    // Each "%" followed by two hexadecimal digits becomes that byte; everything else, "+" and
    // malformed escapes included, stays as it is.
    static std::string url_decode(const std::string& in);

    // Adds the decoded key=value pairs of a query text ("&" between pairs) to query_data; a key
    // already present takes the new value.
    void parse_query_data(const std::string& query);

    // The registered local hosts: a host name and the address it must resolve to (127.0.0.1
    // when `address` is empty). Change them from one thread only.
    static void registerValidLocalhost(const std::string& host, const std::string& address = "");
    static void resetValidLocalhost();
    // Whether the domain is a registered local host and resolves (port 80) to its address.
    bool isLocalhost() const;

    static std::map<std::string, std::string> m_lhMap;

    std::string protocol;  // lower case, without "://"
    std::string login;     // the authority's part before "@"
    std::string domain;    // lower case
    uint16_t port;         // 0: none given
    std::string path;      // decoded; begins with "/" when the URL has an authority
    QueryMap query_data;   // decoded keys and values
    std::string fragment;  // after "#", as written
};

}  // namespace PF

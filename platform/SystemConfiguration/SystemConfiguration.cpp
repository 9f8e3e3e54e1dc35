/*
 * Works out the http, https and SOCKS proxies from environment variables. Each value is parsed
 * into a scheme, a host and an optional port, and the scheme decides which kind of proxy it can
 * serve. The variables for http and https are read first; a non-SOCKS all_proxy then fills only
 * those still disabled.
 */
#include "SystemConfiguration/SystemConfiguration.h"

#include <cstdlib>

namespace {

// The first of the variables that is set and not empty.
std::string env(const char* name, const char* fallback = nullptr) {
    const char* v = std::getenv(name);
    if ((!v || !*v) && fallback) v = std::getenv(fallback);
    return v ? v : "";
}

std::string ascii_lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

bool is_socks(const std::string& scheme) {
    return scheme == "socks" || scheme == "socks4" || scheme == "socks4a" || scheme == "socks5" ||
           scheme == "socks5h";
}

struct proxy_address {
    std::string scheme;  // lower case; empty when the value names none
    SCNetworkProxy proxy;
};

// Reads one variable's value; false when it names no usable proxy.
bool parse(const std::string& value, proxy_address& out) {
    std::string rest = value;
    const size_t scheme_end = rest.find("://");
    if (scheme_end != std::string::npos) {
        out.scheme = ascii_lower(rest.substr(0, scheme_end));
        rest.erase(0, scheme_end + 3);
    }
    // The path goes before the search for "@", so that an "@" in the path is not taken for the end
    // of the user part.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    const size_t at = rest.rfind('@');
    if (at != std::string::npos) rest.erase(0, at + 1);

    size_t port_sep = std::string::npos;
    if (!rest.empty() && rest[0] == '[') {  // [IPv6 address]
        const size_t close = rest.find(']');
        if (close == std::string::npos) return false;
        out.proxy.host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            // After the closing bracket only a port may follow.
            if (rest[close + 1] != ':') return false;
            port_sep = close + 1;
        }
    } else {
        // The first colon ends the host, so an IPv6 address without brackets fails below, on an
        // empty host or a port that is not all digits.
        port_sep = rest.find(':');
        out.proxy.host = rest.substr(0, port_sep);
    }
    if (out.proxy.host.empty()) return false;

    if (port_sep != std::string::npos) {
        const std::string port = rest.substr(port_sep + 1);
        if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return false;
        const long number = std::strtol(port.c_str(), nullptr, 10);
        // A number too long for strtol comes back as the largest long, so it is refused here as
        // well.
        if (number > 65535) return false;
        out.proxy.port = static_cast<int32_t>(number);
    }
    out.proxy.enabled = true;
    return true;
}

// The proxy of an http or https variable (a SOCKS address there is not one).
SCNetworkProxy http_style(const std::string& value) {
    proxy_address address;
    if (value.empty() || !parse(value, address) || is_socks(address.scheme))
        return SCNetworkProxy();
    return address.proxy;
}

}  // namespace

SCNetworkProxies SCDynamicStoreCopyProxies() {
    SCNetworkProxies proxies;
    // This variable is read in lower case only, unlike the two others.
    proxies.http = http_style(env("http_proxy"));
    proxies.https = http_style(env("https_proxy", "HTTPS_PROXY"));

    const std::string all = env("all_proxy", "ALL_PROXY");
    proxy_address address;
    if (!all.empty() && parse(all, address)) {
        if (is_socks(address.scheme)) {
            proxies.socks = address.proxy;
        } else {
            if (!proxies.http.enabled) proxies.http = address.proxy;
            if (!proxies.https.enabled) proxies.https = address.proxy;
        }
    }
    return proxies;
}

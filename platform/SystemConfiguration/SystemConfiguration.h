#pragma once

// Stand-in for the system's proxy settings, with the same role on Linux: the proxy environment
// variables, read as libcurl reads them, so that the answer matches what the plug-in's own
// uploads use.

#include <cstdint>
#include <string>

// One proxy of the system's settings.
struct SCNetworkProxy {
    bool enabled = false;
    std::string host;
    int32_t port = 0;  // 0 when the setting names no port
};

// The proxies the system would use: for http URLs, for https URLs, and a SOCKS proxy for any URL.
struct SCNetworkProxies {
    SCNetworkProxy http;
    SCNetworkProxy https;
    SCNetworkProxy socks;
};

// The current settings, read afresh on every call (any thread):
// - http: `http_proxy` (the upper-case name is not read: in CGI programs a request header can
//   set it);
// - https: `https_proxy`, else `HTTPS_PROXY`;
// - `all_proxy`, else `ALL_PROXY`: with a socks scheme (socks, socks4, socks4a, socks5, socks5h)
//   the SOCKS proxy; otherwise the http and https proxies for which their own variables give none.
// A value is "[scheme://][user[:password]@]host[:port][/...]", the host possibly an IPv6 address
// in brackets (given without them). A value without a host, with a port that is not a decimal
// number from 0 to 65535, or with a socks scheme in an http or https variable sets nothing.
SCNetworkProxies SCDynamicStoreCopyProxies();

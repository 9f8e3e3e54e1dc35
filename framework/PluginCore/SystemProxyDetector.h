#pragma once

#include <boost/noncopyable.hpp>
#include <map>
#include <string>

namespace PF {

// The proxy the system would use for a URL, as three texts: "type" (the URL's scheme, or
// "socks"), "hostname" and "port". The browser's own per-URL answer comes first; this is what
// the plug-in falls back on.
class SystemProxyDetector : boost::noncopyable {
public:
    // The process-wide detector of the platform, made on the first call and never destroyed, so
    // late callers never meet it gone. Any thread.
    static SystemProxyDetector* get();

    virtual ~SystemProxyDetector() {}

    // Fills "type", "hostname" and "port" of `settings` when a proxy applies to `url`; returns
    // whether `settings` holds a "type". Reads the current settings on every call; any thread.
    virtual bool detectProxy(std::map<std::string, std::string>& settings,
                             const std::string& url) = 0;
};

}  // namespace PF

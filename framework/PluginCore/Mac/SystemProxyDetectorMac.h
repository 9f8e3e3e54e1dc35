#pragma once

#include "PluginCore/SystemProxyDetector.h"

namespace PF {

// The platform's system proxy settings (SystemConfiguration/SystemConfiguration.h): a proxy for
// http URLs, one for https URLs and a SOCKS proxy for any URL, the first that applies in that
// order. Keeps no state.
class SystemProxyDetectorMac : public SystemProxyDetector {
public:
    // A URL that does not parse as a PF::URI passes the URI's error on and writes nothing.
    bool detectProxy(std::map<std::string, std::string>& settings, const std::string& url) override;
};

}  // namespace PF

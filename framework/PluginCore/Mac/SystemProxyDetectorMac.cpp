/*
 * Picks the system proxy that fits a URL and describes it as text under the keys type, hostname
 * and port. The proxy for the URL's own scheme is tried first, and SOCKS is the fallback.
 */
#include "PluginCore/Mac/SystemProxyDetectorMac.h"

#include "ScriptingCore/URI.h"
#include "SystemConfiguration/SystemConfiguration.h"
#include "loader/module_static.h"

namespace PF {

namespace {

void fill(std::map<std::string, std::string>& settings, const std::string& type,
          const SCNetworkProxy& proxy) {
    settings["type"] = type;
    settings["hostname"] = proxy.host;
    settings["port"] = std::to_string(proxy.port);
}

}  // namespace

SystemProxyDetector* SystemProxyDetector::get() {
    static tirov::platform::module_static<SystemProxyDetector> detector(
        new SystemProxyDetectorMac());
    return detector.get();
}

bool SystemProxyDetectorMac::detectProxy(std::map<std::string, std::string>& settings,
                                         const std::string& url) {
    // Parsed before anything is written, so a URI error leaves the caller's map as it was.
    const std::string scheme = URI::fromString(url).protocol;
    const SCNetworkProxies proxies = SCDynamicStoreCopyProxies();
    if (scheme == "http" && proxies.http.enabled) {
        fill(settings, scheme, proxies.http);
    } else if (scheme == "https" && proxies.https.enabled) {
        fill(settings, scheme, proxies.https);
    } else if (proxies.socks.enabled) {
        // An https URL whose https proxy is disabled lands here too: with SOCKS enabled its type
        // is "socks", not "https".
        fill(settings, "socks", proxies.socks);
    }
    return settings.count("type") != 0;
}

}  // namespace PF

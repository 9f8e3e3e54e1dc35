/*
 * Checks which proxy the detector picks for a URL, using the proxy environment variables as the
 * system's settings. Each check first replaces those variables through set_proxies, then calls the
 * process-wide detector, and detect condenses the answer into one string to compare. The
 * environment belongs to the whole process, so a test must set its own state before it asks and
 * cannot rely on what an earlier one left.
 */
#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

#include "PluginCore/Mac/SystemProxyDetectorMac.h"
#include "support/http_server.h"

namespace {

typedef std::map<std::string, std::string> settings_t;

// Clears the old settings first, so a null argument really means unset and no value from the
// previous case or from the user's shell gets through.
void set_proxies(const char* http, const char* https, const char* all) {
    tirov_test::http_server::clear_proxy_environment();
    if (http) setenv("http_proxy", http, 1);
    if (https) setenv("https_proxy", https, 1);
    if (all) setenv("all_proxy", all, 1);
}

// "type hostname port", or "none" when the detector answers false.
std::string detect(const std::string& url) {
    settings_t settings;
    if (!PF::SystemProxyDetector::get()->detectProxy(settings, url)) {
        // A false answer must leave the map empty; the odd text matches no expected answer, so a
        // stray write fails the comparison.
        return settings.empty() ? "none" : "false but wrote";
    }
    // Checked before the lookups below, because operator[] would add a missing key and hide the
    // gap.
    EXPECT_EQ(settings.size(), 3u) << url;
    return settings["type"] + " " + settings["hostname"] + " " + settings["port"];
}

// One setup and its answer; a null proxy is left unset.
struct proxy_case {
    const char* http;
    const char* https;
    const char* all;
    const char* url;
    const char* answer;
};

// Rows cover the order of choice: the scheme's own proxy wins, then SOCKS, then none. The scheme
// is matched without regard to case, and a proxy given without a port reports 0.
const proxy_case proxy_cases[] = {
    {"h.example:3128", nullptr, nullptr, "http://site.example/a", "http h.example 3128"},
    {"h.example:3128", nullptr, nullptr, "HTTP://SITE.example/", "http h.example 3128"},
    {"h.example", nullptr, nullptr, "http://site.example/", "http h.example 0"},  // no port
    {nullptr, "s.example:443", nullptr, "https://site.example/", "https s.example 443"},
    // the http proxy is not the https one: SOCKS when it is on, else nothing
    {"h.example:3128", nullptr, nullptr, "https://site.example/", "none"},
    {"h.example:3128", nullptr, "socks5://k.example:1080", "https://site.example/",
     "socks k.example 1080"},
    // SOCKS serves every other scheme, and comes after the scheme's own proxy
    {nullptr, nullptr, "socks5://k.example:1080", "ftp://files.example/", "socks k.example 1080"},
    {"h.example:3128", nullptr, "socks5://k.example:1080", "http://site.example/",
     "http h.example 3128"},
    {"h.example:3128", "s.example:443", nullptr, "ftp://files.example/", "none"},
    {nullptr, nullptr, nullptr, "http://site.example/", "none"},
};

TEST(system_proxy_detector, answers_with_the_proxy_the_system_would_use) {
    for (const proxy_case& c : proxy_cases) {
        set_proxies(c.http, c.https, c.all);
        EXPECT_EQ(detect(c.url), c.answer)
            << c.url << " http=" << (c.http ? c.http : "-")
            << " https=" << (c.https ? c.https : "-") << " all=" << (c.all ? c.all : "-");
    }
}

TEST(system_proxy_detector, one_detector_for_the_process_reading_the_settings_afresh) {
    PF::SystemProxyDetector* const detector = PF::SystemProxyDetector::get();
    EXPECT_EQ(PF::SystemProxyDetector::get(), detector);
    EXPECT_NE(dynamic_cast<PF::SystemProxyDetectorMac*>(detector), nullptr);

    set_proxies(nullptr, nullptr, nullptr);
    EXPECT_EQ(detect("http://site.example/"), "none");
    // The same detector object must see this change, so it cannot keep the settings it read a
    // moment ago.
    set_proxies("h.example:1", nullptr, nullptr);
    EXPECT_EQ(detect("http://site.example/"), "http h.example 1");
}

TEST(system_proxy_detector, leaves_the_map_alone_when_no_proxy_applies) {
    set_proxies(nullptr, nullptr, nullptr);
    // An entry of the caller's own shows whether a failed lookup clears or alters the map.
    settings_t settings = {{"other", "kept"}};
    EXPECT_FALSE(PF::SystemProxyDetector::get()->detectProxy(settings, "http://site.example/"));
    EXPECT_EQ(settings, (settings_t{{"other", "kept"}}));

    // A URL that is not one: the URI's error, and nothing written.
    set_proxies(nullptr, nullptr, "socks5://k.example:1080");
    PF::SystemProxyDetector* const detector = PF::SystemProxyDetector::get();
    // Port 99999 is above the highest port, 65535, and fails in the number conversion. The space
    // in the next URL's scheme fails with a different exception type.
    EXPECT_THROW(detector->detectProxy(settings, "http://site.example:99999/"),
                 boost::bad_lexical_cast);
    EXPECT_THROW(detector->detectProxy(settings, "ht tp://site.example/"), std::runtime_error);
    EXPECT_EQ(settings, (settings_t{{"other", "kept"}}));
}

}  // namespace

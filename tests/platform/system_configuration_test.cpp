#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "SystemConfiguration/SystemConfiguration.h"
#include "support/http_server.h"

namespace {

// "off", or "host:port".
std::string text(const SCNetworkProxy& p) {
    return p.enabled ? p.host + ":" + std::to_string(p.port) : "off";
}

struct env_case {
    const char* variable;
    const char* value;
    const char* http;
    const char* https;
    const char* socks;
};

const env_case env_cases[] = {
    {nullptr, nullptr, "off", "off", "off"},
    {"http_proxy", "http://proxy.example:3128/", "proxy.example:3128", "off", "off"},
    {"http_proxy", "proxy.example:8080", "proxy.example:8080", "off", "off"},
    {"http_proxy", "http://user:secret@proxy.example:80", "proxy.example:80", "off", "off"},
    {"http_proxy", "http://proxy.example", "proxy.example:0", "off", "off"},  // no port given
    {"http_proxy", "http://[::1]:3128", "::1:3128", "off", "off"},
    {"HTTP_PROXY", "http://proxy.example:3128", "off", "off", "off"},  // never the upper-case name
    {"https_proxy", "http://secure.example:443", "off", "secure.example:443", "off"},
    {"HTTPS_PROXY", "http://secure.example:443", "off", "secure.example:443", "off"},
    {"all_proxy", "socks5://socks.example:1080", "off", "off", "socks.example:1080"},
    {"ALL_PROXY", "socks4a://socks.example", "off", "off", "socks.example:0"},
    {"all_proxy", "http://any.example:8000", "any.example:8000", "any.example:8000", "off"},
    // values that name no usable proxy set nothing
    {"http_proxy", "http://proxy.example:99999", "off", "off", "off"},
    {"http_proxy", "http://proxy.example:-1", "off", "off", "off"},
    {"http_proxy", "http://proxy.example:+80", "off", "off", "off"},
    {"http_proxy", "http://proxy.example:", "off", "off", "off"},
    {"http_proxy", "http://:3128", "off", "off", "off"},
    {"http_proxy", "http://[::1", "off", "off", "off"},
    {"http_proxy", "socks5://socks.example:1080", "off", "off", "off"},
    {"http_proxy", "", "off", "off", "off"},
};

TEST(system_configuration, proxies_come_from_the_proxy_variables) {
    for (const env_case& c : env_cases) {
        tirov_test::http_server::clear_proxy_environment();
        if (c.variable) setenv(c.variable, c.value, 1);
        const SCNetworkProxies p = SCDynamicStoreCopyProxies();
        const std::string name =
            std::string(c.variable ? c.variable : "none") + "=" + (c.value ? c.value : "");
        EXPECT_EQ(text(p.http), c.http) << name;
        EXPECT_EQ(text(p.https), c.https) << name;
        EXPECT_EQ(text(p.socks), c.socks) << name;
    }
}

TEST(system_configuration, own_variables_come_before_all_proxy_and_lower_case_before_upper) {
    tirov_test::http_server::clear_proxy_environment();
    setenv("http_proxy", "h.example:1", 1);
    setenv("https_proxy", "s.example:2", 1);
    setenv("HTTPS_PROXY", "upper.example:3", 1);
    setenv("all_proxy", "a.example:4", 1);
    setenv("ALL_PROXY", "socks5://upper.example:5", 1);
    SCNetworkProxies p = SCDynamicStoreCopyProxies();
    EXPECT_EQ(text(p.http), "h.example:1");
    EXPECT_EQ(text(p.https), "s.example:2");
    EXPECT_EQ(text(p.socks), "off");

    unsetenv("https_proxy");
    unsetenv("all_proxy");
    p = SCDynamicStoreCopyProxies();  // read afresh on every call
    EXPECT_EQ(text(p.https), "upper.example:3");
    EXPECT_EQ(text(p.socks), "upper.example:5");

    setenv("http_proxy", "http://h.example:bad", 1);  // unusable: all_proxy fills in
    setenv("all_proxy", "a.example:4", 1);
    EXPECT_EQ(text(SCDynamicStoreCopyProxies().http), "a.example:4");
}

}  // namespace

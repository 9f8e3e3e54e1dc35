// What a trusted pattern can promise: a page takes any address of its own origin without
// navigating, so a pattern that names a path within an origin, and one that reaches past the
// origins it names (a host part that runs on, a port left open), is warned of when the module
// starts, once, whatever the pages.
#include "plugin/trusted_pattern.h"

#include <gtest/gtest.h>

#include <string>

#include "plugin/tirovPlugin.h"
#include "scripting_page.h"
#include "support/log_capture.h"
#include "support/put_setting.h"

using tirov::trusted_pattern;
using tirov_test::make_api;
using tirov_test::make_page;
using tirov_test::put_setting;

namespace {

struct pattern_case {
    const char* pattern;
    bool names_a_path;
    bool reaches_past;
};

const pattern_case pattern_cases[] = {
    // Every address of the origins they name, and no other origin.
    {"http://127\\.0\\.0\\.1:8080/.*", false, false},
    {"http://trusted\\.test/.*", false, false},
    {"https://speech\\.example\\.com/.*", false, false},
    {"https://speech\\.example\\.com(/.*)?", false, false},
    {"https://speech\\.example\\.com(?:/.*)?", false, false},
    {"http://trusted\\.test:8080(/.*)?", false, false},
    {"https://(www|speech)\\.example\\.com/.*", false, false},
    {"https?://(www\\.)?example\\.(com|org)/.*", false, false},
    {"http://[a-z0-9-]+\\.example\\.com/.*", false, false},  // its own subdomains
    {"^http://trusted\\.test/.*$", false, false},
    {"http://trusted\\.test/.*?", false, false},
    {"file:///.*", false, false},
    {"file://.*", false, false},  // every local page shares one origin
    {"([", false, false},         // no pattern at all: no page gets it

    // No path, but other origins: a host part followed by more than "/", "?", "#" or the end
    // ("http://127.0.0.1.attacker.test/", "http://127.0.0.1:8081/"), or that runs on, a port
    // left open, an "@" that makes what follows the host, any host, any address.
    {"https://www\\.example\\.com.*", false, true},
    {"http://127\\.0\\.0\\.1.*", false, true},
    {"http://trusted\\.test.*", false, true},
    {"http://trusted\\.test.*?", false, true},
    {"http://trusted\\.test[a-z.]*/.*", false, true},
    {"http://trusted\\.test(\\.[a-z]+)?/.*", false, true},
    {"http://127\\.0\\.0\\.1(:\\d+)?/.*", false, true},
    {"http://127\\.0\\.0\\.1(?::8080)?/.*", false, true},
    {"http://127\\.0\\.0\\.1:\\d+/.*", false, true},
    {"http://127\\.0\\.0\\.1:80\\d/.*", false, true},
    {"https?://(www\\.)?example\\.com(:\\d+)?/.*", false, true},
    {"http://trusted[^/?#]*\\.test/.*", false, true},  // "http://trusted.x@elsewhere.test/"
    {"http://[^/?#]+/.*", false, true},
    {"http://[a-z]+/.*", false, true},
    {".*", false, true},

    // A path, a file or a query of one origin.
    {"http://127\\.0\\.0\\.1:8080/trusted/.*", true, false},
    {"https://www\\.example\\.com/lab/.*", true, false},
    {"http://trusted\\.test/", true, false},
    {"http://trusted\\.test/index\\.html", true, false},
    {"http://trusted\\.test/.*#top", true, false},
    {"http://trusted\\.test/.+", true, false},  // not the origin's root page
    {"http://trusted\\.test/(.*)", true, false},
    {"http://trusted\\.test/\\?q=.*", true, false},
    {"file:///.*/demo/tirov_demo\\.html(\\?.*)?", true, false},
    {"file:///.*/tests/webkit/pages/[a-z_]+\\.html([?#].*)?", true, false},
    {"file://localhost/.*", true, false},  // not every local page

    // Both: a host part that reaches into the path ("http://127/0.0.1:8080/x",
    // "http://x/?r=http://..."), alternatives outside a group, other schemes and hosts.
    {"[a-z]+://[a-z.]+/.*", true, true},
    {"http://127.0.0.1:8080/.*", true, true},
    {"http://[^.]+\\.test/.*", true, true},
    {".*://trusted\\.test/.*", true, true},
    {"https://www\\.example\\.com[^/]*/.*", true, true},
    {"https://www\\.example\\.com(/.*|\\..*)", true, true},
    {"http://a\\.test/.*|http://b\\.test/x", true, true},
    {"http://b\\.test/x|http://a\\.test/.*", true, true},
    {"http|https://a\\.test/.*", true, true},
    // Too involved for this reading: warned of, to be written plainly.
    {"http://trusted\\.test\\W*/.*", true, true},
    {"https://www\\.example\\.com\\S*", true, true},
    {"(?i)http://trusted\\.test/.*", true, true},
    {"http://[[:alnum:].]+/.*", true, true},
    {"data:.*", true, true},
};

}  // namespace

TEST(trusted_pattern, warns_of_a_path_and_of_origins_past_the_named_ones) {
    for (const pattern_case& c : pattern_cases) {
        EXPECT_EQ(trusted_pattern::names_a_path(c.pattern), c.names_a_path) << c.pattern;
        EXPECT_EQ(trusted_pattern::reaches_past_its_origin(c.pattern), c.reaches_past) << c.pattern;
    }
}

// The module's start warns once for each such pattern, of each thing it does; the pages made
// later add nothing.
TEST(trusted_pattern, the_module_start_warns_once_for_each_wide_pattern) {
    put_setting("system.trusted",
                std::string("http://trusted\\.test/lab/.*;http://trusted\\.test/.*;;"
                            "file:///.*/x\\.html;http://trusted\\.test/lab/.*;"
                            "http://127\\.0\\.0\\.1.*;http://trusted\\.test.*/lab/.*"));
    tirov_test::log_capture log;
    tirovPlugin::StaticInitialize();
    make_api(make_page("http://trusted.test/lab/a.html"));
    make_api(make_page("http://elsewhere.test/"));
    const std::string path = " names a path: every page of its origin can take that address";
    const std::string past = " reaches past one origin: it also trusts other hosts or ports";
    struct warning_case {
        std::string pattern;
        int paths;
        int pasts;
    };
    const warning_case cases[] = {
        {"http://trusted\\.test/lab/.*", 1, 0},
        {"file:///.*/x\\.html", 1, 0},
        {"http://127\\.0\\.0\\.1.*", 0, 1},
        {"http://trusted\\.test.*/lab/.*", 1, 1},
        {"http://trusted\\.test/.*", 0, 0},
    };
    for (const warning_case& c : cases) {
        EXPECT_EQ(log.count("trusted pattern " + c.pattern + path), c.paths) << c.pattern;
        EXPECT_EQ(log.count("trusted pattern " + c.pattern + past), c.pasts) << c.pattern;
    }
    EXPECT_EQ(log.level("trusted pattern http://trusted\\.test/lab/.*" + path), "WARN");
    EXPECT_EQ(log.level("trusted pattern http://127\\.0\\.0\\.1.*" + past), "WARN");
    put_setting("system.trusted", std::string("http://trusted\\.test/.*"));
}

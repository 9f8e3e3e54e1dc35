// What a trusted pattern can promise: a page takes any address of its own origin without
// navigating, so a pattern that names a path within an origin is warned of when the module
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
};

const pattern_case pattern_cases[] = {
    // Every address of the origins they name.
    {"http://127\\.0\\.0\\.1:8080/.*", false},
    {"http://trusted\\.test/.*", false},
    {"https://speech\\.example\\.com(/.*)?", false},
    {"https://speech\\.example\\.com(?:/.*)?", false},
    {"https?://(www\\.)?example\\.com(:\\d+)?/.*", false},
    {"http://[a-z0-9-]+\\.example\\.com/.*", false},
    {"http://[^/?#]+/.*", false},
    {"^http://trusted\\.test/.*$", false},
    {"http://trusted\\.test/.*?", false},
    {"http://trusted\\.test.*", false},  // other hosts too, but no path
    {"file:///.*", false},
    {"file://.*", false},
    {".*", false},
    {"([", false},  // no pattern at all: no page gets it

    // A path, a file or a query of an origin.
    {"http://127\\.0\\.0\\.1:8080/trusted/.*", true},
    {"https://www\\.example\\.com/lab/.*", true},
    {"http://trusted\\.test/", true},
    {"http://trusted\\.test/index\\.html", true},
    {"http://trusted\\.test/.*#top", true},
    {"http://trusted\\.test/.+", true},  // not the origin's root page
    {"http://trusted\\.test/(.*)", true},
    {"http://trusted\\.test/\\?q=.*", true},
    {"file:///.*/demo/tirov_demo\\.html(\\?.*)?", true},
    {"file:///.*/tests/webkit/pages/[a-z_]+\\.html([?#].*)?", true},
    {"file://localhost/.*", true},  // not every local page
    {"[a-z]+://[a-z.]+/.*", true},  // file://host/ but not file:///
    // A host part that reaches into the path: "http://127/0.0.1:8080/x", "http://x/?r=http://...".
    {"http://127.0.0.1:8080/.*", true},
    {"http://[^.]+\\.test/.*", true},
    {".*://trusted\\.test/.*", true},
    {"http://trusted\\.test\\W*/.*", true},
    // Alternatives outside a group take other paths.
    {"http://a\\.test/.*|http://b\\.test/x", true},
    {"http://b\\.test/x|http://a\\.test/.*", true},
    {"http|https://a\\.test/.*", true},
    // Too involved for this reading: warned of, to be written plainly.
    {"(?i)http://trusted\\.test/.*", true},
    {"http://[[:alnum:].]+/.*", true},
    {"data:.*", true},
};

}  // namespace

TEST(trusted_pattern, names_a_path_unless_it_takes_every_address_of_its_origins) {
    for (const pattern_case& c : pattern_cases)
        EXPECT_EQ(trusted_pattern::names_a_path(c.pattern), c.names_a_path) << c.pattern;
}

// The module's start warns once for each such pattern; the pages made later add nothing.
TEST(trusted_pattern, the_module_start_warns_once_for_each_pattern_that_names_a_path) {
    put_setting("system.trusted",
                std::string("http://trusted\\.test/lab/.*;http://trusted\\.test/.*;;"
                            "file:///.*/x\\.html;http://trusted\\.test/lab/.*"));
    tirov_test::log_capture log;
    tirovPlugin::StaticInitialize();
    make_api(make_page("http://trusted.test/lab/a.html"));
    make_api(make_page("http://elsewhere.test/"));
    const std::string warning = " names a path: every page of its origin can take that address";
    EXPECT_EQ(log.level("trusted pattern http://trusted\\.test/lab/.*" + warning), "WARN");
    EXPECT_EQ(log.count("trusted pattern http://trusted\\.test/lab/.*" + warning), 1);
    EXPECT_EQ(log.count("trusted pattern file:///.*/x\\.html" + warning), 1);
    EXPECT_EQ(log.count("trusted pattern http://trusted\\.test/.*" + warning), 0);
    put_setting("system.trusted", std::string("http://trusted\\.test/.*"));
}

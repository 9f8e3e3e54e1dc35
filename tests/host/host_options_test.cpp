#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "host/host_options.h"
#include "npapi/npapi_functions.h"

namespace {

using tirov_host::host_options;

host_options parse(std::vector<const char*> args) {
    args.insert(args.begin(), "tirov_host");
    return host_options::parse(static_cast<int>(args.size()), args.data());
}

TEST(host_options, reads_every_option) {
    const host_options o = parse({"--module", "m.so", "--trace", "--numbers-as-double",
                                  "--methods-first", "--url=http://x.test/", "--proxy", "DIRECT", "--no-cocoa",
                                  "--no-coregraphics", "--table-version", "15",
                                  "--table-size=0x40", "--screenshot", "shot.png", "--keep-module",
                                  "page.html"});
    EXPECT_EQ(o.module_path, "m.so");
    EXPECT_EQ(o.page, "page.html");
    EXPECT_TRUE(o.trace);
    EXPECT_TRUE(o.numbers_as_double);
    EXPECT_TRUE(o.methods_first);
    EXPECT_EQ(o.url, "http://x.test/");
    EXPECT_TRUE(o.has_proxy);
    EXPECT_EQ(o.proxy, "DIRECT");
    EXPECT_FALSE(o.cocoa);
    EXPECT_FALSE(o.coregraphics);
    EXPECT_EQ(o.table_version, 15);
    EXPECT_EQ(o.table_size, 0x40);
    EXPECT_EQ(o.screenshot, "shot.png");
    EXPECT_TRUE(o.keep_module);
}

TEST(host_options, defaults_to_the_whole_table_of_this_version) {
    const host_options o = parse({"--module", "m.so", "p.html"});
    EXPECT_EQ(o.table_version, 27);
    EXPECT_EQ(o.table_size, sizeof(NPNetscapeFuncs));
    EXPECT_FALSE(o.has_proxy);
    EXPECT_FALSE(o.methods_first);
    EXPECT_TRUE(o.cocoa && o.coregraphics);
    EXPECT_TRUE(o.screenshot.empty());
    EXPECT_FALSE(o.keep_module);
}

TEST(host_options, refuses_bad_command_lines) {
    const std::vector<std::vector<const char*>> bad = {
        {"p.html"},                                          // no module
        {"--module", "m.so"},                                // no page
        {"--module", "m.so", "a.html", "b.html"},            // two pages
        {"--module", "m.so", "--table-version", "-1", "p.html"},
        {"--module", "m.so", "--table-version", "70000", "p.html"},
        {"--module", "m.so", "--table-size", "2", "p.html"},  // not even its own fields
        {"--module", "m.so", "--trace=yes", "p.html"},
        {"--module", "m.so", "--frobnicate", "p.html"},
        {"--module", "m.so", "--screenshot=", "p.html"},
        {"--module"},
    };
    for (const auto& args : bad) EXPECT_THROW(parse(args), std::invalid_argument) << args[0];
    EXPECT_TRUE(parse({"--help"}).help);
}

}  // namespace

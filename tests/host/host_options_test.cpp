/*
 * Pins down how a command line becomes a host_options value or is refused with
 * std::invalid_argument. The tests build argument lists through one local helper and compare the
 * resulting fields with literals, so no plug-in is loaded and the named files need not exist. A
 * changed default, limit or number format in the parser shows up here first.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "host/host_options.h"
#include "npapi/npapi_functions.h"

namespace {

using tirov_host::host_options;

// Puts the program name in front, since argv[0] is not an option. The list is taken by value to
// allow that insertion; the texts are string literals, so they outlive the vector.
host_options parse(std::vector<const char*> args) {
    args.insert(args.begin(), "tirov_host");
    return host_options::parse(static_cast<int>(args.size()), args.data());
}

TEST(host_options, reads_every_option) {
    const host_options o = parse(
        {"--module", "m.so", "--trace", "--numbers-as-double", "--methods-first",
         "--url=http://x.test/", "--proxy", "DIRECT", "--no-cocoa", "--no-coregraphics",
         "--table-version", "15", "--table-size=0x40", "--screenshot", "shot.png",
         "--instances-while-parsing", "--keep-module", "--destroy-during-calls",
         "--exit-without-shutdown", "page.html"});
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
    // Hexadecimal is accepted for the table size: 0x40 is 64 bytes. The time limit refuses that
    // notation.
    EXPECT_EQ(o.table_size, 0x40);
    EXPECT_EQ(o.screenshot, "shot.png");
    EXPECT_TRUE(o.instances_while_parsing);
    EXPECT_TRUE(o.keep_module);
    EXPECT_TRUE(o.destroy_during_calls);
    EXPECT_TRUE(o.exit_without_shutdown);
}

TEST(host_options, defaults_to_the_whole_table_of_this_version) {
    const host_options o = parse({"--module", "m.so", "p.html"});
    EXPECT_EQ(o.table_version, 27);
    // The expected size follows the NPAPI header this test is compiled with, while the version
    // above is a fixed number.
    EXPECT_EQ(o.table_size, sizeof(NPNetscapeFuncs));
    EXPECT_FALSE(o.has_proxy);
    EXPECT_FALSE(o.methods_first);
    EXPECT_FALSE(o.webkit_rules || o.numbers_as_double);
    EXPECT_TRUE(o.cocoa && o.coregraphics);
    EXPECT_TRUE(o.screenshot.empty());
    EXPECT_EQ(o.time_limit, 0);  // no limit
    EXPECT_FALSE(o.exit_on_page_error);
    EXPECT_FALSE(o.instances_while_parsing);  // instances after the page's scripts
    EXPECT_FALSE(o.keep_module);
    EXPECT_FALSE(o.exit_without_shutdown);  // NP_Shutdown, then the unload
    EXPECT_FALSE(o.destroy_during_calls);  // destruction waits for the calls on the stack
}

// WebKit's rules include its numbers: every one a Double.
TEST(host_options, webkit_rules_send_numbers_as_doubles) {
    const host_options o = parse({"--webkit-rules", "--module", "m.so", "p.html"});
    EXPECT_TRUE(o.webkit_rules);
    EXPECT_TRUE(o.numbers_as_double);
    // The implication runs one way: doubles alone do not switch on the other WebKit rules.
    EXPECT_FALSE(parse({"--numbers-as-double", "--module", "m.so", "p.html"}).webkit_rules);
    EXPECT_THROW(parse({"--module", "m.so", "--webkit-rules=1", "p.html"}), std::invalid_argument);
}

TEST(host_options, reads_the_time_limit_in_seconds_and_the_page_error_ending) {
    const struct {
        const char* text;
        double seconds;
    } limits[] = {{"30", 30}, {"0.5", 0.5}, {"0", 0}, {"1000000", 1e6}, {"2.", 2}, {".25", 0.25}};
    // Exact comparison works because these values, 0.5 and 0.25 included, have exact binary forms.
    // 1000000 is the largest limit accepted; 1000001 is refused below.
    for (const auto& l : limits) {
        EXPECT_EQ(parse({"--module", "m.so", "--time-limit", l.text, "p.html"}).time_limit,
                  l.seconds)
            << l.text;
    }
    // The last one given wins: page tests put their default first.
    const host_options o = parse({"--time-limit", "45", "--exit-on-page-error", "--module", "m.so",
                                  "--time-limit=1.5", "p.html"});
    EXPECT_EQ(o.time_limit, 1.5);
    EXPECT_TRUE(o.exit_on_page_error);

    // Several of these, such as 1e3, 0x10, inf and a leading blank, would pass strtod, so a parser
    // relying on it alone would fail here.
    for (const char* bad : {"-1", "abc", "", "1e3", "0x10", "inf", "nan", "1.2.3", "1000001",
                            " 5", "5s", "."}) {
        EXPECT_THROW(parse({"--module", "m.so", "--time-limit", bad, "p.html"}),
                     std::invalid_argument)
            << "'" << bad << "'";
    }
    // The page is already given, so the missing value is the only reason to refuse.
    EXPECT_THROW(parse({"--module", "m.so", "p.html", "--time-limit"}), std::invalid_argument);
    EXPECT_THROW(parse({"--module", "m.so", "--exit-on-page-error=yes", "p.html"}),
                 std::invalid_argument);
}

TEST(host_options, refuses_bad_command_lines) {
    // 70000 is refused because the function table's version field has 16 bits, which end at 65535.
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
        {"--module", "m.so", "--instances-while-parsing=1", "p.html"},
        {"--module"},
    };
    for (const auto& args : bad) EXPECT_THROW(parse(args), std::invalid_argument) << args[0];
    // Help needs neither a module nor a page, both otherwise required.
    EXPECT_TRUE(parse({"--help"}).help);
}

}  // namespace

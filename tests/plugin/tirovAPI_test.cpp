// The scripting object as a page meets it: the trusted-page gate, the member table, the built-in
// members, the attribute `diagnose` and the construction's log line.
#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <set>
#include <string>
#include <vector>

#include "scripting_page.h"
#include "support/log_capture.h"
#include "support/put_setting.h"

using pf_test::describe;
using pf_test::ended;
using tirov_test::call;
using tirov_test::make_api;
using tirov_test::make_page;
using tirov_test::put_setting;

namespace {

// Three of these five are methods, toString, getAttribute and setAttribute; value and valid are
// not, which is why the method check of the first test lists those three by hand.
const std::set<std::string> built_in = {"toString", "getAttribute", "setAttribute", "value",
                                        "valid"};
const std::set<std::string> every_page = {"version", "version_detail"};
// The name test is left out on purpose, since it depends on system.api as well as on the page. A
// method added for trusted pages needs an entry here and a higher 33u in the member count below.
const std::set<std::string> trusted_methods = {"set_jskey_funchost",
                                               "get_jskey_funchost",
                                               "get_record_info",
                                               "get_record",
                                               "log",
                                               "start_record",
                                               "playback",
                                               "stop",
                                               "save_record",
                                               "save_records",
                                               "load_record",
                                               "post_record",
                                               "recognize_record",
                                               "cancel_upload",
                                               "filesystem_remove",
                                               "filesystem_exists",
                                               "get_version",
                                               "get_version_detail",
                                               "get_log_level",
                                               "get_log_file",
                                               "get_lang",
                                               "get_devices",
                                               "get_buffer_count",
                                               "set_buffer_count",
                                               "get_max_buffer_count",
                                               "get_sample_rate",
                                               "set_sample_rate",
                                               "get_frames_per_buffer",
                                               "set_frames_per_buffer",
                                               "get_upload_timeout",
                                               "set_upload_timeout",
                                               "get_recognition_url",
                                               "set_recognition_url"};
const std::set<std::string> trusted_properties = {
    "desktop_path",      "log_level",      "log_file",         "lang",
    "devices",           "buffer_count",   "max_buffer_count", "sample_rate",
    "frames_per_buffer", "upload_timeout", "recognition_url"};

// Going through a set drops the order and any repeated name, so the comparisons hold whatever
// order the object lists its members in. A name listed twice would not show here.
std::set<std::string> names_of(const tirovAPIPtr& api) {
    std::vector<std::string> names;
    api->getMemberNames(names);
    return std::set<std::string>(names.begin(), names.end());
}

// Filters the full name list through HasMethod, so a property that wrongly answered as a method
// would turn up in the result.
std::set<std::string> methods_of(const tirovAPIPtr& api) {
    std::set<std::string> methods;
    for (const std::string& name : names_of(api))
        if (api->HasMethod(name)) methods.insert(name);
    return methods;
}

std::set<std::string> joined(std::initializer_list<std::set<std::string>> sets) {
    std::set<std::string> all;
    for (const auto& s : sets) all.insert(s.begin(), s.end());
    return all;
}

// Settings put by one test are still there for the next, so each test leaves through TearDown.
// There is no SetUp: a test that puts no system.trusted of its own relies on the pattern restored
// here being in force when it starts.
class scripting_object : public ::testing::Test {
protected:
    void TearDown() override {
        put_setting("system.trusted", std::string("http://trusted\\.test/.*"));
        // boost::none takes the key away altogether, which is a different state from an empty
        // text.
        put_setting("system.api", boost::none);
    }
};

}  // namespace

TEST_F(scripting_object, a_trusted_page_gets_the_whole_member_table) {
    // With system.api at "all" a trusted page would get one member more, test, and both the name
    // list and the count would fail.
    put_setting("system.api", boost::none);
    const tirovAPIPtr api = make_api(make_page("http://trusted.test/lesson?id=3#top"));

    EXPECT_EQ(names_of(api),
              joined({built_in, every_page, trusted_methods, trusted_properties, {"diagnose"}}));
    EXPECT_EQ(methods_of(api),
              joined({{"toString", "getAttribute", "setAttribute"}, trusted_methods}));
    // Built-in, every page, trusted methods, trusted properties and diagnose: 52 in all. The
    // figures are written out rather than taken from the sets, so a change to the table has to be
    // made in both places.
    EXPECT_EQ(api->getMemberCount(), 5u + 2u + 33u + 11u + 1u);
}

// A browser asks the scripting object before the plug-in's element: the element's DOM names
// (lang is one) hide none of the plug-in's members, and answer from the element otherwise.
TEST_F(scripting_object, no_member_hides_behind_a_dom_name_of_the_element) {
    // The widest table there is: on the trusted address this setting adds test to the names that
    // are checked.
    put_setting("system.api", std::string("all"));
    for (const char* address : {"http://trusted.test/", "http://untrusted.test/"}) {
        const tirovAPIPtr api = make_api(make_page(address));
        // names_of returns methods and properties alike, so HasProperty has to answer true for a
        // method name too.
        for (const std::string& name : names_of(api))
            EXPECT_TRUE(api->HasProperty(name)) << name << " on " << address;
        for (const char* name : {"parentNode", "tagName", "className", "remove", "appendChild"})
            EXPECT_FALSE(api->HasProperty(name)) << name << " on " << address;
    }
}

TEST_F(scripting_object, an_untrusted_page_gets_the_versions_only) {
    const tirovAPIPtr api = make_api(make_page("http://elsewhere.test/"));
    EXPECT_EQ(names_of(api), joined({built_in, every_page}));
    // version exists here as a property, yet calling it gives the same error as a name that is not
    // registered; the next line reads it with success.
    EXPECT_EQ(call(api, "version"), "invalid_member: The specified member does not exist: version");
    EXPECT_EQ(ended([&] { return api->GetProperty("version"); }), "\"1.1.0.0\"");
    // The getter method belongs to the trusted table although the property it is named after is
    // offered everywhere.
    EXPECT_EQ(call(api, "get_version"),
              "invalid_member: The specified member does not exist: get_version");
    EXPECT_EQ(call(api, "start_record", {PF::VariantMap()}),
              "invalid_member: The specified member does not exist: start_record");
    EXPECT_FALSE(api->HasMethod("stop"));
}

// The patterns of "system.trusted" against page addresses: each must match the whole address.
struct trust_case {
    const char* patterns;  // nullptr: the key is missing
    const char* address;
    bool trusted;
};

const trust_case trust_cases[] = {
    {nullptr, "http://trusted.test/", false},
    {"", "http://trusted.test/", false},
    {";;;", "http://trusted.test/", false},
    {"http://trusted\\.test/", "http://trusted.test/page", false},  // the beginning only
    {"http://trusted\\.test/.*", "http://trusted.test/page?q=1#f", true},
    {"http://trusted\\.test/.*", "http://trusted.test.evil/page", false},
    {"HTTP://trusted\\.test/.*", "http://trusted.test/", false},   // case-sensitive
    {" http://trusted\\.test/.*", "http://trusted.test/", false},  // the blank is kept
    {"http://trusted\\.test/.* ", "http://trusted.test/", false},
    {"https://a\\.test/.*;http://trusted\\.test/.*", "http://trusted.test/x", true},
    {";http://trusted\\.test/.*;", "http://trusted.test/x", true},
    // a pattern after the first match is never compiled
    {"http://trusted\\.test/.*;([", "http://trusted.test/x", true},
};

TEST_F(scripting_object, trusts_a_page_whose_whole_address_matches_a_pattern) {
    for (const trust_case& c : trust_cases) {
        put_setting("system.trusted",
                    c.patterns ? boost::optional<std::string>(c.patterns) : boost::none);
        // A missing key has a null pointer here, which must not reach std::string, hence the
        // substitute text.
        const std::string label =
            std::string(c.patterns ? c.patterns : "(missing)") + " ~ " + c.address;
        // The static decision and the table of a freshly built object are checked against the same
        // expected value, so the two cannot drift apart unnoticed.
        EXPECT_EQ(tirovAPI::page_trusted(c.address), c.trusted) << label;
        const tirovAPIPtr api = make_api(make_page(c.address));
        EXPECT_EQ(api->HasMethod("start_record"), c.trusted) << label;
    }
}

TEST_F(scripting_object, the_address_counts_up_to_its_first_nul) {
    put_setting("system.trusted", std::string("http://trusted\\.test/a"));
    // The explicit length is needed because a constructor taking only the pointer would itself
    // stop at the NUL. 31 covers the 21 characters up to "a", the NUL and nine more. The pattern
    // ends at "a" with no wildcard, so any character counted after the NUL would spoil the match.
    EXPECT_TRUE(tirovAPI::page_trusted(std::string("http://trusted.test/a\0/elsewhere", 31)));
}

TEST_F(scripting_object, an_invalid_pattern_that_is_reached_fails_the_construction) {
    put_setting("system.trusted",
                std::string("http://other\\.test/.*;([;http://trusted\\.test/.*"));
    EXPECT_THROW(tirovAPI::page_trusted("http://trusted.test/"), boost::regex_error);
    EXPECT_THROW(make_api(make_page("http://trusted.test/")), boost::regex_error);
    EXPECT_TRUE(tirovAPI::page_trusted("http://other.test/"));
}

TEST_F(scripting_object, a_host_that_cannot_tell_the_address_fails_the_construction) {
    const auto host = tirov_test::fake_host::make();
    // The window has to go before make_api runs, because the address is asked for during
    // construction.
    host->remove_window();
    // ended gives back either the described value or the exception as text, so a construction that
    // went through by mistake shows up as a plain mismatch.
    EXPECT_EQ(ended([&] { return PF::variant(make_api(host)); }),
              "exception: Cannot find HTML window");
}

TEST_F(scripting_object, test_is_there_only_for_a_trusted_page_with_api_all) {
    // The setting is compared as it stands, with no trimming and no folding of case: "All" and "
    // all" both leave test out. The last row shows that "all" does not make up for an untrusted
    // address.
    const struct {
        const char* api;
        const char* address;
        bool registered;
    } cases[] = {
        {"all", "http://trusted.test/", true},    {"All", "http://trusted.test/", false},
        {" all", "http://trusted.test/", false},  {"", "http://trusted.test/", false},
        {"all", "http://untrusted.test/", false},
    };
    for (const auto& c : cases) {
        put_setting("system.api", std::string(c.api));
        const tirovAPIPtr api = make_api(make_page(c.address));
        EXPECT_EQ(api->HasMethod("test"), c.registered) << '"' << c.api << "\" " << c.address;
    }
}

TEST_F(scripting_object, built_in_members_answer_on_every_page) {
    for (const char* address : {"http://trusted.test/", "http://untrusted.test/"}) {
        const tirovAPIPtr api = make_api(make_page(address));
        EXPECT_EQ(call(api, "toString"), "\"<JSAPI-Auto Javascript Object>\"") << address;
        // Reading value gives the same text as calling toString.
        EXPECT_EQ(ended([&] { return api->GetProperty("value"); }),
                  "\"<JSAPI-Auto Javascript Object>\"");
        EXPECT_EQ(ended([&] { return api->GetProperty("version_detail"); }), "\"1.1.0.0\"");
    }
}

TEST_F(scripting_object, read_only_properties_accept_writes_and_keep_their_value) {
    const tirovAPIPtr api = make_api(make_page("http://trusted.test/"));
    for (const char* name : {"version", "version_detail", "max_buffer_count", "lang"}) {
        // Read from the object instead of being written out, so the test does not depend on what
        // the language or the buffer limit happens to be.
        const PF::variant before = api->GetProperty(name);
        // Write and read share one ended call: if the write threw, its error text would differ
        // from the earlier value, so a single comparison covers both halves of the rule.
        EXPECT_EQ(ended([&] {
                      api->SetProperty(name, std::string("changed"));
                      return api->GetProperty(name);
                  }),
                  describe(before))
            << name;
    }
}

TEST_F(scripting_object, diagnose_is_an_empty_attribute_the_page_may_overwrite) {
    const tirovAPIPtr api = make_api(make_page("http://trusted.test/"));
    // describe puts texts in quotes, so the expected result is an empty text, not a missing value.
    EXPECT_EQ(ended([&] { return api->GetProperty("diagnose"); }), "\"\"");
    EXPECT_EQ(call(api, "getAttribute", {"diagnose"}), "\"\"");
    api->SetProperty("diagnose", std::string("step 3"));
    EXPECT_EQ(ended([&] { return api->GetProperty("diagnose"); }), "\"step 3\"");
    // Property access and the attribute methods reach the same slot, and the slot is not tied to a
    // type: the text "step 3" gives way to a number, which is described without quotes.
    call(api, "setAttribute", {"diagnose", 42});
    EXPECT_EQ(call(api, "getAttribute", {"diagnose"}), "42");

    const tirovAPIPtr untrusted = make_api(make_page("http://untrusted.test/"));
    EXPECT_EQ(names_of(untrusted).count("diagnose"), 0u);
}

TEST_F(scripting_object, two_instances_take_their_own_decision_and_keep_their_own_settings) {
    // All three objects are alive before the first check, with the untrusted one built between the
    // others. A decision kept in shared state would be overwritten by the later constructions and
    // show up below.
    const tirovAPIPtr trusted = make_api(make_page("http://trusted.test/a"));
    const tirovAPIPtr untrusted = make_api(make_page("http://untrusted.test/a"));
    const tirovAPIPtr other = make_api(make_page("http://trusted.test/b"));
    EXPECT_TRUE(trusted->HasMethod("stop"));
    EXPECT_FALSE(untrusted->HasMethod("stop"));
    trusted->SetProperty("buffer_count", 4);
    EXPECT_EQ(trusted->GetProperty("buffer_count").convert_cast<unsigned long>(), 4u);
    // Still the starting value of 1 after the 4 written to the first object, although both pages
    // are trusted.
    EXPECT_EQ(other->GetProperty("buffer_count").convert_cast<unsigned long>(), 1u);
}

TEST_F(scripting_object, construction_logs_the_page_address_on_every_page) {
    // The capture must exist before the objects do, as the line is written while they are being
    // built. The objects themselves are dropped at once.
    tirov_test::log_capture log;
    make_api(make_page("http://trusted.test/?q=1"));
    make_api(make_page("http://untrusted.test/#x"));
    EXPECT_EQ(log.count("plugin instantiated on http://trusted.test/?q=1"), 1) << log.text();
    EXPECT_EQ(log.level("plugin instantiated on http://untrusted.test/#x"), "INFO");
}

// The page is not told why it sees only the versions; the log says so, for whoever runs it.
TEST_F(scripting_object, the_log_says_why_a_page_is_not_trusted) {
    tirov_test::log_capture log;
    make_api(make_page("http://trusted.test/?q=1"));
    make_api(make_page("http://untrusted.test/#x"));
    const std::string why = " matched no system.trusted pattern: only the versions are offered";
    EXPECT_EQ(log.level("page http://untrusted.test/#x" + why), "INFO") << log.text();
    // This zero also prepares the last check: the capture is not emptied in between, so the count
    // of 1 there can come only from the construction made after the patterns were removed.
    EXPECT_EQ(log.count("page http://trusted.test/?q=1" + why), 0) << log.text();
    put_setting("system.trusted", boost::none);
    make_api(make_page("http://trusted.test/?q=1"));
    EXPECT_EQ(log.count("page http://trusted.test/?q=1" + why), 1) << log.text();  // none trusted
}

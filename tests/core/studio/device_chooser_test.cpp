#include "core/studio/device_chooser.h"

#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <string>
#include <utility>
#include <vector>

using tirov::audio::device_chooser;
using tirov::audio::device_info;

namespace {

typedef std::vector<std::string> names;
typedef std::pair<int, int> choice;

// A machine with a microphone and speakers of one host API, a loopback bus and a headset of a
// second, and a line input of a third.
const std::vector<device_info> machine = {
    {0, "Built-in Microphone", 2, 0, "Alpha", true, false},
    {1, "Built-in Output", 0, 2, "Alpha", false, true},
    {2, "Loopback Bus", 2, 2, "Beta", false, false},
    {3, "USB Headset", 1, 2, "Beta", false, false},
    {4, "Line In", 2, 0, "Gamma", false, false},
};

struct choice_case {
    const char* what;
    names blacklist;
    names priorities;
    choice expected;
};

const choice_case machine_cases[] = {
    {"the system defaults", {"Loopback.+"}, {"Beta", "Alpha"}, {0, 1}},
    {"no lists at all: one empty pattern, one empty priority", {""}, {""}, {0, 1}},
    {"a black-listed default input gives way to the best placed input",
     {"Loopback.+", "Built-in Microphone"},
     {"Beta", "Alpha"},
     {3, 1}},
    // The headset has output channels, so it can take the place of the black-listed speakers.
    {"both defaults black-listed",
     {"Loopback.+", "Built-in Microphone", "Built-in Output"},
     {"Beta", "Alpha"},
     {3, 3}},
    // The loopback bus has output channels and comes before the headset on the same host API.
    {"black-listed default output", {"Built-in Output"}, {"Beta", "Alpha"}, {0, 2}},
    {"no device left for output",
     {"Built-in Output", "Loopback.+", "USB Headset"},
     {"Beta"},
     {0, -1}},
    {"everything black-listed", {".*"}, {"Beta", "Alpha"}, {-1, -1}},
    // Patterns match the whole name, never a part of it.
    {"a pattern matching a part of a name excludes nothing",
     {"Loop", "Built-in Output"},
     {"Beta"},
     {0, 2}},
    {"the same pattern extended to the whole name",
     {"Loop.+", "Built-in Output"},
     {"Beta"},
     {0, 3}},
    {"a prefix of both built-in names", {"Built-in"}, {"Beta"}, {0, 1}},
    {"both built-in devices by a whole-name pattern", {"Built-in.*"}, {"Gamma", "Beta"}, {4, 2}},
    {"patterns are case-sensitive", {"built-in.*"}, {"Beta"}, {0, 1}},
    {"every pattern of the list counts",
     {"Nothing", "Built-in Microphone", "Line In"},
     {"Alpha", "Gamma", "Beta"},
     {2, 1}},
};

TEST(device_chooser, chooses_by_defaults_black_list_and_priorities) {
    for (const choice_case& c : machine_cases)
        EXPECT_EQ(device_chooser(c.blacklist, c.priorities).choose(machine), c.expected) << c.what;
}

// No system defaults: the priorities alone decide.
const std::vector<device_info> no_defaults = {
    {0, "Mic", 1, 0, "Alpha", false, false},
    {1, "Headset", 1, 1, "Beta", false, false},
    {2, "Line", 1, 0, "Gamma", false, false},
    {3, "Speakers", 0, 2, "Alpha", false, false},
};

const choice_case priority_cases[] = {
    {"no priorities: the first device of each direction", {""}, {""}, {0, 1}},
    {"the first listed host API wins", {""}, {"Gamma", "Alpha"}, {2, 3}},
    {"a later entry counts when the first lists nothing", {""}, {"Delta", "Beta"}, {1, 1}},
    {"unlisted host APIs come after listed ones", {""}, {"Beta"}, {1, 1}},
    // Entries are neither trimmed nor compared case-insensitively: " Alpha" and "alpha" list
    // nothing, so Gamma, the one listed host API, wins.
    {"a blank before the name", {""}, {" Alpha", "Gamma"}, {2, 1}},
    {"a blank after the name", {""}, {"Alpha ", "Gamma"}, {2, 1}},
    {"another case", {""}, {"alpha", "Gamma"}, {2, 1}},
    {"unlisted host APIs share the last place: the lowest index wins", {""}, {"Delta"}, {0, 1}},
};

TEST(device_chooser, orders_candidates_by_host_api_priority) {
    for (const choice_case& c : priority_cases)
        EXPECT_EQ(device_chooser(c.blacklist, c.priorities).choose(no_defaults), c.expected)
            << c.what;
}

TEST(device_chooser, a_default_counts_only_for_the_direction_it_can_serve) {
    const std::vector<device_info> devices = {
        {0, "Mic", 1, 0, "Alpha", false, true},      // system default output, but input only
        {1, "Speakers", 0, 2, "Beta", true, false},  // system default input, but output only
        {2, "Headset", 1, 1, "Gamma", false, false},
    };
    EXPECT_EQ(device_chooser({""}, {"Gamma"}).choose(devices), choice(2, 2));
    EXPECT_EQ(device_chooser({""}, {""}).choose(devices), choice(0, 1));
}

TEST(device_chooser, a_device_with_both_directions_is_a_default_of_both) {
    const std::vector<device_info> devices = {
        {0, "Mic", 1, 0, "Beta", false, false},
        {1, "Speakers", 0, 2, "Beta", false, false},
        {2, "Headset", 1, 1, "Alpha", true, true},
    };
    EXPECT_EQ(device_chooser({""}, {"Beta"}).choose(devices), choice(2, 2));
}

TEST(device_chooser, devices_without_channels_and_empty_lists_give_none) {
    EXPECT_EQ(device_chooser({""}, {""}).choose({}), choice(-1, -1));
    const std::vector<device_info> mute = {{0, "Mute", 0, 0, "Alpha", true, true}};
    EXPECT_EQ(device_chooser({""}, {""}).choose(mute), choice(-1, -1));
}

TEST(device_chooser, an_empty_pattern_matches_only_the_empty_name) {
    const device_chooser chooser({""}, {""});
    EXPECT_TRUE(chooser.blacklisted(""));
    EXPECT_FALSE(chooser.blacklisted(" "));
    EXPECT_FALSE(chooser.blacklisted("Built-in Microphone"));

    const std::vector<device_info> devices = {
        {0, "", 1, 1, "Alpha", true, true},  // a device without a name is never used
        {1, "Headset", 1, 1, "Alpha", false, false},
    };
    EXPECT_EQ(chooser.choose(devices), choice(1, 1));
}

TEST(device_chooser, priority_position_is_the_first_equal_entry_else_the_entry_count) {
    const device_chooser chooser({""}, {"Beta", " Alpha", "Beta", "Alpha"});
    EXPECT_EQ(chooser.position("Beta"), 0u);
    EXPECT_EQ(chooser.position(" Alpha"), 1u);
    EXPECT_EQ(chooser.position("Alpha"), 3u);
    EXPECT_EQ(chooser.position("alpha"), 4u);
    EXPECT_EQ(chooser.position(""), 4u);
}

// Many candidates of equal place: the lowest index still wins, as with a few.
TEST(device_chooser, equal_places_keep_the_listing_order_among_many_candidates) {
    struct many_case {
        const char* what;
        names priorities;
        int expected;
    };
    const many_case cases[] = {
        {"all unlisted", {"Nothing"}, 0},
        {"the first device of the listed host API", {"Beta"}, 7},
        {"the first device of the better listed host API", {"Gamma", "Beta"}, 11},
    };
    // 40 devices on unlisted host APIs, except three on Beta and three on Gamma.
    std::vector<device_info> devices;
    for (int i = 0; i < 40; ++i) {
        std::string host = i % 2 ? "Eta" : "Zeta";
        if (i == 7 || i == 13 || i == 29) host = "Beta";
        if (i == 11 || i == 23 || i == 37) host = "Gamma";
        devices.push_back({i, "device " + std::to_string(i), 1, 1, host, false, false});
    }
    for (const many_case& c : cases) {
        const choice chosen = device_chooser({""}, c.priorities).choose(devices);
        EXPECT_EQ(chosen, choice(c.expected, c.expected)) << c.what;
    }
}

TEST(device_chooser, a_pattern_that_does_not_compile_throws) {
    const names bad[] = {{"("}, {"Loopback.+", "[z-a]"}, {"*"}};
    for (const names& patterns : bad)
        EXPECT_THROW(device_chooser(patterns, {""}), boost::regex_error) << patterns.back();
}

// The configured lists: "device.blacklist" = "Loopback.+" and "device.priorities" =
// "Beta; Alpha" (a blank after the separator).
TEST(device_chooser, reads_both_lists_from_the_configuration) {
    const device_chooser configured;
    EXPECT_TRUE(configured.blacklisted("Loopback Bus"));
    EXPECT_FALSE(configured.blacklisted("Loopback"));
    EXPECT_EQ(configured.position("Beta"), 0u);
    EXPECT_EQ(configured.position(" Alpha"), 1u);  // not trimmed
    EXPECT_EQ(configured.position("Alpha"), 2u);   // so Alpha is unlisted
    EXPECT_EQ(configured.choose(machine), choice(0, 1));

    std::vector<device_info> without_defaults = machine;
    for (device_info& d : without_defaults) d.default_input = d.default_output = false;
    // Input: the headset (Beta) before the microphone (Alpha, unlisted like Gamma); output:
    // the headset too, the loopback bus being black-listed.
    EXPECT_EQ(configured.choose(without_defaults), choice(3, 3));
}

}  // namespace

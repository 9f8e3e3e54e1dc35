/*
 * Checks how a browser's NPNetscapeFuncs is copied by version and size, and how a module answers
 * with no table and with one whose identifier functions are fakes. For the copy, a source table is
 * filled with numbered markers and each slot of the result is compared with the rule of the same
 * index. For identifiers, the fakes count their calls, which tells a name the module kept from one
 * it fetched again. Those counts live in one global, so a test has to reset it before comparing
 * with fixed numbers.
 */
#include "NpapiCore/NpapiPluginModule.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using PF::Npapi::NpapiPluginModule;

// The table's entries in their order, each with the version from which the module takes it
// (-1: never).
struct entry_rule {
    const char* name;
    // -2 expects the module's own scheduleAsyncCallback in the slot, whatever version and size the
    // browser gives; -1 expects null although the source table holds a marker there.
    int since;
};
// The index ties a rule to its slot, and the name serves only failure messages. A row moved out of
// the struct's order would still compile and then judge the wrong slot.
const entry_rule entries[] = {
    {"geturl", 0},
    {"posturl", 0},
    {"requestread", 0},
    {"newstream", 0},
    {"write", 0},
    {"destroystream", 0},
    {"status", 0},
    {"uagent", 0},
    {"memalloc", 0},
    {"memfree", 0},
    {"memflush", 0},
    {"reloadplugins", 0},
    {"getJavaEnv", -1},
    {"getJavaPeer", -1},
    {"geturlnotify", 0},
    {"posturlnotify", 0},
    {"getvalue", 0},
    {"setvalue", 0},
    {"invalidaterect", 0},
    {"invalidateregion", 0},
    {"forceredraw", 0},
    {"getstringidentifier", 0},
    {"getstringidentifiers", 0},
    {"getintidentifier", 0},
    {"identifierisstring", 0},
    {"utf8fromidentifier", 0},
    {"intfromidentifier", 0},
    {"createobject", 0},
    {"retainobject", 0},
    {"releaseobject", 0},
    {"invoke", 0},
    {"invokeDefault", 0},
    {"evaluate", 0},
    {"getproperty", 0},
    {"setproperty", 0},
    {"removeproperty", 0},
    {"hasproperty", 0},
    {"hasmethod", 0},
    {"releasevariantvalue", 0},
    {"setexception", 0},
    {"pushpopupsenabledstate", 16},
    {"poppopupsenabledstate", 16},
    {"enumerate", 18},
    {"pluginthreadasynccall", -2},
    {"construct", 0},
    {"getvalueforurl", 21},
    {"setvalueforurl", 21},
    {"getauthenticationinfo", 21},
    {"scheduletimer", 23},
    {"unscheduletimer", 23},
    {"popupcontextmenu", -1},
    {"convertpoint", -1},
    {"handleevent", -1},
    {"unfocusinstance", -1},
    {"urlredirectresponse", -1},
};
// The 16-bit size and version come before the first pointer. With 8-byte pointers, padding brings
// this to 8, so entry i begins at 8 + 8 * i.
const std::size_t first_entry = offsetof(NPNetscapeFuncs, geturl);

static_assert(sizeof(entries) / sizeof(entries[0]) ==
                  (sizeof(NPNetscapeFuncs) - first_entry) / sizeof(void*),
              "one rule per entry");

void* entry_at(const NPNetscapeFuncs& table, std::size_t i) {
    void* value = nullptr;
    std::memcpy(&value, reinterpret_cast<const char*>(&table) + first_entry + i * sizeof(void*),
                sizeof value);
    return value;
}

// A browser table whose every entry is a marker (not callable: only compared).
std::vector<unsigned char> marked_table(uint16_t version, uint16_t size) {
    // The buffer has the full struct's length even when the size passed in is smaller. Markers
    // thus lie past the stated end too, and a copy that ignored the size would carry them over and
    // be noticed.
    std::vector<unsigned char> bytes(sizeof(NPNetscapeFuncs), 0);
    for (std::size_t i = 0; i < sizeof(entries) / sizeof(entries[0]); ++i) {
        // Each slot gets its own non-null value, so an entry copied to a neighbour's place shows
        // up: slot 0 holds 0x1000, slot 39 holds 0x1027.
        const auto marker = reinterpret_cast<void*>(0x1000 + i);
        std::memcpy(bytes.data() + first_entry + i * sizeof(void*), &marker, sizeof marker);
    }
    auto* table = reinterpret_cast<NPNetscapeFuncs*>(bytes.data());
    table->version = version;
    table->size = size;
    return bytes;
}

const uint16_t whole = sizeof(NPNetscapeFuncs);
// A table that ends after NPN_SetException (40 entries), as older browsers give it.
const uint16_t short_size = first_entry + 40 * sizeof(void*);

struct copy_case {
    uint16_t version;
    uint16_t size;
};
// The versions sit on the limits in the rules (23, 21, 18, 16) and just below one of them (15), so
// a comparison that is off by one fails.
const copy_case copy_cases[] = {
    {27, whole},
    {23, whole},
    {21, whole},
    {18, whole},
    {16, whole},
    {15, whole},
    {9, whole},
    {27, short_size},  // a new version in a short table: the size
                       // wins
    {15, short_size},
};

TEST(copyNPBrowserFuncs, copies_what_version_and_size_offer_and_always_sets_the_queue) {
    for (const copy_case& c : copy_cases) {
        std::vector<unsigned char> source = marked_table(c.version, c.size);
        NPNetscapeFuncs copy;
        std::memset(&copy, 0, sizeof copy);
        PF::Npapi::copyNPBrowserFuncs(&copy, reinterpret_cast<NPNetscapeFuncs*>(source.data()));
        EXPECT_EQ(copy.version, c.version);
        EXPECT_EQ(copy.size, c.size);
        for (std::size_t i = 0; i < sizeof(entries) / sizeof(entries[0]); ++i) {
            const entry_rule& rule = entries[i];
            const std::string where = std::string(rule.name) + " version " +
                                      std::to_string(c.version) + " size " + std::to_string(c.size);
            void* const got = entry_at(copy, i);
            // Must come before the size check: this slot has index 43, past the end of the
            // 40-entry table, and is expected to be filled even then.
            if (rule.since == -2) {
                EXPECT_EQ(got, reinterpret_cast<void*>(&NpapiPluginModule::scheduleAsyncCallback))
                    << where;
                continue;
            }
            // A slot counts when it ends inside the stated size. With 8-byte pointers the short
            // table is 328 bytes: slot 39 ends at 328 and is in, slot 40 ends at 336 and is out.
            const bool in_table = first_entry + (i + 1) * sizeof(void*) <= c.size;
            const bool expected = rule.since >= 0 && c.version >= rule.since && in_table;
            EXPECT_EQ(got, expected ? reinterpret_cast<void*>(0x1000 + i) : nullptr) << where;
        }
    }
}

TEST(NpapiPluginModule, answers_fixed_values_without_a_browser_table) {
    const NpapiPluginModule module;
    NPObject object{nullptr, 1};
    NPVariant value;
    VOID_TO_NPVARIANT(value);
    EXPECT_EQ(module.MemAlloc(8), nullptr);
    EXPECT_EQ(module.MemFlush(8), 0u);
    EXPECT_EQ(module.GetStringIdentifier("x"), nullptr);
    EXPECT_EQ(module.GetIntIdentifier(3), nullptr);
    EXPECT_TRUE(module.IdentifierIsString(nullptr));
    EXPECT_EQ(module.UTF8FromIdentifier(nullptr), nullptr);
    EXPECT_EQ(module.StringFromIdentifier(nullptr), "");
    EXPECT_EQ(module.IntFromIdentifier(nullptr), 1);
    EXPECT_EQ(module.RetainObject(&object), &object);
    // The pointer came back but the count was not raised, as there is no browser to do it.
    EXPECT_EQ(object.referenceCount, 1u);
    // Nothing to call, nothing happens.
    module.MemFree(nullptr);
    module.ReleaseObject(&object);
    module.ReleaseVariantValue(&value);
    module.ReloadPlugins(false);
}

// A browser's identifiers as the module meets them: each call counted, texts from malloc.
struct fake_identifier {
    bool is_string;
    const char* text;  // also given for an integer identifier, as a browser may
};
fake_identifier member_name{true, "get_buffer_count"};
fake_identifier other_name{true, "buffer_count"};
fake_identifier index_seven{false, "7"};
fake_identifier lone_surrogate{true, "k\xED\xA0\x80"};  // "k\ud800", the surrogate encoded
fake_identifier cut_index{false, "7\xE2\x82"};

struct identifier_calls {
    int is_string = 0;
    int utf8 = 0;
    int freed = 0;
};
identifier_calls g_calls;

const fake_identifier& as_fake(NPIdentifier identifier) {
    return *static_cast<const fake_identifier*>(identifier);
}
bool fake_is_string(NPIdentifier identifier) {
    ++g_calls.is_string;
    return as_fake(identifier).is_string;
}
// Hands out a fresh malloc copy each time, as the receiver has to give the text back through
// memfree; fake_free releases it with the matching free.
NPUTF8* fake_utf8(NPIdentifier identifier) {
    ++g_calls.utf8;
    return strdup(as_fake(identifier).text);
}
void fake_free(void* text) {
    ++g_calls.freed;
    std::free(text);
}

// Besides these three functions the entries stay null, so a test using this table can rely on
// nothing else the browser offers.
NPNetscapeFuncs identifier_table() {
    NPNetscapeFuncs table;
    std::memset(&table, 0, sizeof table);
    table.size = sizeof table;
    table.version = 27;
    table.identifierisstring = &fake_is_string;
    table.utf8fromidentifier = &fake_utf8;
    table.memfree = &fake_free;
    return table;
}

TEST(NpapiPluginModule, asks_the_browser_for_a_string_identifiers_name_once) {
    g_calls = identifier_calls();
    const NPNetscapeFuncs table = identifier_table();
    NpapiPluginModule module;
    module.setNetscapeFuncs(&table);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(module.IdentifierIsString(&member_name));
        ASSERT_EQ(module.StringFromIdentifier(&member_name), "get_buffer_count");
        ASSERT_EQ(module.StringFromIdentifier(&other_name), "buffer_count");
    }
    EXPECT_EQ(g_calls.utf8, 2);
    EXPECT_EQ(g_calls.freed, 2);  // the browser's texts are given back at once
    // Three allows one string test for each first question: IdentifierIsString and
    // StringFromIdentifier on member_name, then StringFromIdentifier on other_name.
    EXPECT_LE(g_calls.is_string, 3);
    ASSERT_NE(module.IdentifierName(&member_name), nullptr);
    // Compares addresses, not texts: the kept string itself is returned, not a new copy.
    EXPECT_EQ(module.IdentifierName(&member_name), module.IdentifierName(&member_name));

    // An integer identifier is never taken for a kept name: the browser is asked every time.
    g_calls = identifier_calls();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(module.IdentifierIsString(&index_seven));
        EXPECT_EQ(module.IdentifierName(&index_seven), nullptr);
        EXPECT_EQ(module.StringFromIdentifier(&index_seven), "7");  // the browser's own text
    }
    EXPECT_EQ(g_calls.utf8, 3);
    EXPECT_EQ(g_calls.freed, 3);
    EXPECT_FALSE(module.IdentifierIsString(&index_seven));
}

TEST(NpapiPluginModule, a_new_module_or_a_new_browser_table_starts_without_names) {
    g_calls = identifier_calls();
    const NPNetscapeFuncs table = identifier_table();
    {
        NpapiPluginModule first;
        first.setNetscapeFuncs(&table);
        EXPECT_EQ(first.StringFromIdentifier(&member_name), "get_buffer_count");
        EXPECT_EQ(first.StringFromIdentifier(&member_name), "get_buffer_count");
        EXPECT_EQ(g_calls.utf8, 1);
        // The table set anew (another browser's) forgets what the old one named.
        first.setNetscapeFuncs(&table);
        // The same table address was passed again, so it is the call itself that drops the names,
        // not a changed pointer.
        EXPECT_EQ(first.StringFromIdentifier(&member_name), "get_buffer_count");
        EXPECT_EQ(g_calls.utf8, 2);
    }
    // The next module load asks again.
    NpapiPluginModule second;
    second.setNetscapeFuncs(&table);
    EXPECT_EQ(second.StringFromIdentifier(&member_name), "get_buffer_count");
    EXPECT_EQ(g_calls.utf8, 3);

    // Without the browser's string test nothing is kept: every name is asked for.
    NPNetscapeFuncs partial = table;
    partial.identifierisstring = nullptr;
    NpapiPluginModule third;
    third.setNetscapeFuncs(&partial);
    EXPECT_EQ(third.StringFromIdentifier(&member_name), "get_buffer_count");
    EXPECT_EQ(third.StringFromIdentifier(&member_name), "get_buffer_count");
    // Two more than the 3 before: with no way to tell strings from integers, the module fetches
    // for both requests.
    EXPECT_EQ(g_calls.utf8, 5);
    EXPECT_EQ(g_calls.freed, 5);
}

// The name is valid UTF-8, kept or asked for each time.
TEST(NpapiPluginModule, makes_a_browser_name_valid_utf8) {
    g_calls = identifier_calls();
    const NPNetscapeFuncs table = identifier_table();
    NpapiPluginModule module;
    module.setNetscapeFuncs(&table);
    // The three surrogate bytes become one U+FFFD (EF BF BD), not one for each byte.
    EXPECT_EQ(module.StringFromIdentifier(&lone_surrogate), "k\xEF\xBF\xBD");
    ASSERT_NE(module.IdentifierName(&lone_surrogate), nullptr);
    EXPECT_EQ(*module.IdentifierName(&lone_surrogate), "k\xEF\xBF\xBD");
    // E2 82 starts a three-byte sequence that is cut short, and the pair becomes a single U+FFFD.
    // This identifier is an integer, so the repair also covers texts that are not kept.
    EXPECT_EQ(module.StringFromIdentifier(&cut_index), "7\xEF\xBF\xBD");
    EXPECT_EQ(g_calls.utf8, g_calls.freed);
}

}  // namespace

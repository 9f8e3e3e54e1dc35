/*
 * Exercises settings against real files: load writes a configuration and a language file into a
 * temporary directory, then builds a store that reads both. The tests query that store for typed
 * values, split lists and message texts, or run startup and look at the disk and the captured log.
 * A recurring rule is that bad input yields a default, a fallback text or a logged error, while an
 * unreadable file makes construction throw.
 */
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/regex.hpp>
#include <cstdlib>

#include "core/settings/settings.h"
#include "core/util/path_util.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

using tirov::settings;

// PLAIN has no directive, BROKEN ends in a stray percent sign and HUGE has a directive number too
// large for an int, so none of them can be formatted with one argument. The French section leaves
// out TWO on purpose of the language test.
const char* const lang_text =
    "[en_US]\n"
    "ERROR_I18N_FORMAT_PREFIX=bad format:\n"
    "ONE=saved to %1%\n"
    "TWO=status %1%, response %2%\n"
    "PLAIN=no directive here\n"
    "BROKEN=100%\n"
    "HUGE=%1% %12345678901%\n"
    "[fr_FR]\n"
    "ONE=enregistre dans %1%\n";

// A store read from files of the test's own, with the log caught.
class settings_test : public ::testing::Test {
protected:
    // The files are written first because construction throws when they are missing. Both names
    // are fixed, so a second load in the same test overwrites the files of the first.
    std::unique_ptr<settings> load(const std::string& conf, const std::string& lang = lang_text) {
        tirov_test::write_file(dir.file("tirov.conf"), conf);
        tirov_test::write_file(dir.file("lang.conf"), lang);
        return std::unique_ptr<settings>(
            new settings(dir.file("tirov.conf"), dir.file("lang.conf")));
    }
    tirov_test::temp_dir dir;
    // As a fixture member it exists before a test body calls load, so messages logged during
    // construction are caught too.
    const tirov_test::log_capture log;
};

TEST_F(settings_test, typed_lookups_fall_back_to_the_default) {
    auto s = load(
        "[a]\nyes=true\none=1\nno=false\nzero=0\nword=maybe\n"
        "n=42\nneg=-1\nfrac=2.5\ntext= spaced \nhuge=99999999999999999999999\n");
    struct bool_case { const char* key; bool def; bool expected; };
    // Where a value should be readable, the default is its opposite, so a silent fallback cannot
    // pass. The word maybe is tried with both defaults because it must return whichever was given.
    const bool_case bools[] = {
        {"a.yes", false, true}, {"a.one", false, true}, {"a.no", true, false},
        {"a.zero", true, false}, {"a.word", true, true}, {"a.word", false, false},
        {"a.missing", true, true}, {"missing.key", false, false},
    };
    for (const auto& c : bools)
        EXPECT_EQ(settings::get_from_data<bool>(s->data, c.key, c.def), c.expected) << c.key;

    EXPECT_EQ(settings::get_from_data<unsigned long>(s->data, "a.n", 7), 42u);
    // Plain stream extraction would accept -1 for an unsigned type and turn it into the largest
    // value, so a minus has to be refused separately.
    EXPECT_EQ(settings::get_from_data<unsigned long>(s->data, "a.neg", 7), 7u);  // no wrap-around
    EXPECT_EQ(settings::get_from_data<unsigned long>(s->data, "a.huge", 7), 7u);
    // Extraction would stop after the 2 and leave ".5" behind; a number read only in part counts
    // as unreadable.
    EXPECT_EQ(settings::get_from_data<unsigned long>(s->data, "a.frac", 7), 7u);
    EXPECT_EQ(settings::get_from_data<int>(s->data, "a.neg", 7), -1);
    // Any blank the stream skips before a minus, not only spaces and tabs (found by fuzzing).
    for (const char* text : {"\v-9", "\f-1", " \v\t-2 "})
        EXPECT_EQ(settings::convert<unsigned long>(text, 7), 7u) << text;
    EXPECT_DOUBLE_EQ(settings::get_from_data<double>(s->data, "a.frac", 0.0), 2.5);
    EXPECT_DOUBLE_EQ(settings::get_from_data<double>(s->data, "a.word", 1.5), 1.5);
    EXPECT_EQ(settings::get_from_data<std::string>(s->data, "a.word", "d"), "maybe");
    EXPECT_EQ(settings::get_from_data<std::string>(s->data, "a.nothing", "d"), "d");
}

TEST_F(settings_test, sequences_split_at_any_separator_with_runs_counting_once) {
    auto s = load(
        "[s]\ntwo=alpha;;beta\nleading=;alpha\ntrailing=alpha;\nempty=\n"
        "mixed=a,b;c\nnested=d1;d2|p1;;p2|ignored\n");
    typedef std::vector<std::string> list;
    EXPECT_EQ(s->get_sequence<std::string>("s.two", ";", ""), (list{"alpha", "beta"}));
    // A separator at either end still yields an empty element there; only repeated separators
    // collapse.
    EXPECT_EQ(s->get_sequence<std::string>("s.leading", ";", ""), (list{"", "alpha"}));
    EXPECT_EQ(s->get_sequence<std::string>("s.trailing", ";", ""), (list{"alpha", ""}));
    EXPECT_EQ(s->get_sequence<std::string>("s.empty", ";", ""), (list{""}));
    // A missing key gives the default as one element, not an empty list, just as an empty value
    // does.
    EXPECT_EQ(s->get_sequence<std::string>("s.missing", ";", ""), (list{""}));
    // The separator argument is a set of characters, so a comma and a semicolon each split.
    EXPECT_EQ(s->get_sequence<std::string>("s.mixed", ",;", ""), (list{"a", "b", "c"}));
    // The outer separator comes first: "|" makes three groups, then ";" splits each one, with the
    // double ";" in the second counting once.
    EXPECT_EQ(s->get_sequence_of_sequence<std::string>("s.nested", "|", ";", ""),
              (std::vector<list>{{"d1", "d2"}, {"p1", "p2"}, {"ignored"}}));
    // Elements are converted one by one, so x and -3 each become the default 9 and the list keeps
    // its length.
    EXPECT_EQ(settings::convert_sequence<unsigned long>("1;x;-3", ";", 9),
              (std::vector<unsigned long>{1, 9, 9}));
}

TEST_F(settings_test, message_texts_take_positional_arguments_or_fall_back) {
    auto s = load("[system]\nlang=en_US\n");
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"initializing settings...", "settings initialized!"}));
    EXPECT_EQ(log.level("settings initialized!"), "INFO");
    // Without arguments the text is returned unformatted, directive included.
    EXPECT_EQ(s->i18n("ONE"), "saved to %1%");
    EXPECT_EQ(s->i18n("MISSING"), "MISSING");
    EXPECT_EQ(s->i18n("ONE", std::string("/tmp/a.wav")), "saved to /tmp/a.wav");
    EXPECT_EQ(s->i18n("ONE", "/tmp/b.wav"), "saved to /tmp/b.wav");
    EXPECT_EQ(s->i18n("TWO", 404L, std::string("gone")), "status 404, response gone");
    // Texts that do not fit their arguments: the prefix, then the arguments.
    EXPECT_EQ(s->i18n("PLAIN", std::string("x")), "bad format:x");
    // One directive with two arguments is a mismatch, so the fallback joins the arguments with a
    // comma and a space after the prefix.
    EXPECT_EQ(s->i18n("ONE", 1L, std::string("extra")), "bad format:1, extra");
    EXPECT_EQ(s->i18n("BROKEN", std::string("x")), "bad format:x");
    // With arguments, an unknown code takes the prefix fallback; without them, as above, it
    // returns the code itself.
    EXPECT_EQ(s->i18n("MISSING", std::string("x")), "bad format:x");
    EXPECT_EQ(s->i18n("HUGE", std::string("x")), "bad format:x");
}

// The fallback's own format is the prefix text: when that is malformed too, the code and the
// arguments still make a message, and nothing is thrown.
TEST_F(settings_test, a_malformed_prefix_gives_the_code_and_its_arguments) {
    // A directive number past what an int holds is refused before the format library reads
    // it (found by fuzzing: reading it overflowed).
    const char* const prefixes[] = {"100%", "%", "%1", "%|", "%2$", "%4%", "%1%%9%",
                                    "%66666666666666666662%", "%1$.99999999999f", "%|4444444444|"};
    for (const char* prefix : prefixes) {
        auto s = load("[system]\nlang=en_US\n", std::string("[en_US]\nERROR_I18N_FORMAT_PREFIX=") +
                                                     prefix + "\nPLAIN=no directive here\n");
        // Two formats fail in turn here: PLAIN has no place for the argument, and the prefix
        // cannot be parsed or filled. What remains is the code, a space and the arguments.
        EXPECT_EQ(s->i18n("PLAIN", std::string("x")), "PLAIN x") << prefix;
        EXPECT_EQ(s->i18n("MISSING", 404L, std::string("gone")), "MISSING 404, gone") << prefix;
        EXPECT_EQ(s->i18n("MISSING", "y"), "MISSING y") << prefix;
    }
}

TEST_F(settings_test, active_language_chooses_the_section) {
    // Lookups stay within the chosen section. TWO exists under en_US, yet the lookup below returns
    // the bare code instead of borrowing that text.
    auto s = load("[system]\nlang=fr_FR\n");
    EXPECT_EQ(s->get_lang(), "fr_FR");
    EXPECT_EQ(s->i18n("ONE", std::string("x")), "enregistre dans x");
    EXPECT_EQ(s->i18n("TWO"), "TWO");  // not in the French section
}

TEST_F(settings_test, a_missing_or_malformed_file_fails_construction) {
    EXPECT_THROW(settings(dir.file("none.conf"), dir.file("none.conf")), std::exception);
    // The repeated key is what makes this file malformed. The language file written next is valid,
    // so the failure can come only from the duplicate.
    tirov_test::write_file(dir.file("dup.conf"), "[a]\nk=1\nk=2\n");
    tirov_test::write_file(dir.file("lang.conf"), lang_text);
    EXPECT_THROW(settings(dir.file("dup.conf"), dir.file("lang.conf")), std::exception);
}

TEST_F(settings_test, log_file_is_expanded_once) {
    // Set before the log file is first asked for, because with no file configured the path is
    // built under this directory.
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    auto s = load("[log]\nlevel=debug\n");
    const std::string first = s->get_log_file();
    // The name carries a random version 4 UUID: the third group starts with 4 and the fourth with
    // 8, 9, a or b.
    EXPECT_TRUE(boost::regex_match(
        first, boost::regex(dir.path() + "/Dunvik/tirov-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-"
                                         "[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.log")))
        << first;
    // A name generated afresh would differ in its UUID, so equality shows that the first result is
    // kept.
    EXPECT_EQ(s->get_log_file(), first);
    EXPECT_EQ(s->get_log_level(), "debug");

    auto configured = load("[log]\nfile=@{dlldir}/plugin.log\n");
    EXPECT_EQ(configured->get_log_file(), tirov::util::dynlib_dirpath() + "/plugin.log");
}

TEST_F(settings_test, dump_writes_both_trees_as_ini) {
    auto s = load("[a]\nk=v\n[b]\nx=1\n");
    // The configuration tree comes first and the language tree follows, each with its sections and
    // keys in file order.
    EXPECT_EQ(s->dump(),
              "[a]\nk=v\n[b]\nx=1\n"
              "[en_US]\nERROR_I18N_FORMAT_PREFIX=bad format:\nONE=saved to %1%\n"
              "TWO=status %1%, response %2%\nPLAIN=no directive here\nBROKEN=100%\n"
              "HUGE=%1% %12345678901%\n"
              "[fr_FR]\nONE=enregistre dans %1%\n");
}

TEST_F(settings_test, startup_creates_folders_and_removes_matching_files) {
    namespace fs = boost::filesystem;
    const std::string a = dir.file("a"), b = dir.file("b"), made = dir.file("made");
    fs::create_directory(a);
    fs::create_directory(b);
    for (const char* name : {"tirov-1.log", "keep.txt", "xtirov-2.log"})
        tirov_test::write_file(a + "/" + name, "x");
    // The folder holds a file, so removing it takes a recursive delete.
    fs::create_directory(b + "/tirov-old.log");  // a folder goes with everything below it
    tirov_test::write_file(b + "/tirov-old.log/inner", "x");
    tirov_test::write_file(dir.file("plainfile"), "x");

    // In startup_rm the group before "|" lists the directories to search and the group after it
    // the patterns for names. One directory does not exist, and the files in the others must still
    // be handled.
    auto s = load("[system]\nstartup_mkdir=" + made + ";;" + dir.file("plainfile") +
                  "\nstartup_rm=" + a + ";" + b + ";" + dir.file("missing") +
                  "|tirov-.*\\.log;keep\n");
    s->startup();

    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_EQ(
        log.level("attempt to mkdir " + dir.file("plainfile") + " which is actually a file"),
        "ERROR")
        << log.text();
    EXPECT_FALSE(fs::exists(a + "/tirov-1.log"));
    EXPECT_TRUE(fs::exists(a + "/xtirov-2.log"));  // a partial match removes nothing
    EXPECT_TRUE(fs::exists(a + "/keep.txt"));      // "keep" must match the whole name
    EXPECT_FALSE(fs::exists(b + "/tirov-old.log"));
    EXPECT_EQ(log.level("match succeeds with tirov-.*\\.log"), "INFO") << log.text();
}

TEST_F(settings_test, startup_reports_failures_and_keeps_going) {
    namespace fs = boost::filesystem;
    const std::string clean = dir.file("clean");
    fs::create_directory(clean);
    tirov_test::write_file(clean + "/old.log", "x");
    tirov_test::write_file(clean + "/keep.txt", "x");
    // A name on which "(a+)+b" backtracks past the regular-expression engine's bounds.
    const std::string long_name = std::string(200, 'a');
    tirov_test::write_file(clean + "/" + long_name, "x");
    // The parent folders do not exist, so creating this one fails.
    const std::string unmakeable = dir.file("no/such/parent");

    // Bad entries stand before good ones in both lists, so the later successes prove that a
    // failure does not end the loop. The first pattern is not a valid expression, and the second
    // gives up on the long name.
    auto s = load("[system]\nstartup_mkdir=" + unmakeable + ";" + dir.file("made") +
                  "\nstartup_rm=" + clean + "|([unclosed;(a+)+b;.*\\.log\n");
    EXPECT_NO_THROW(s->startup());
    // Only the start of the message is compared, as the rest is the error's own description.
    EXPECT_EQ(log.level_of_start("cannot mkdir " + unmakeable + ": "), "ERROR") << log.text();
    EXPECT_TRUE(fs::is_directory(dir.file("made")));  // the next folder is still made
    EXPECT_EQ(log.level_of_start("invalid clean-up pattern ([unclosed: "), "ERROR");
    EXPECT_EQ(log.level_of_start("cannot match " + long_name + " with (a+)+b: "), "ERROR");
    EXPECT_TRUE(fs::exists(clean + "/" + long_name));  // an unfinished match removes nothing
    EXPECT_FALSE(fs::exists(clean + "/old.log"));      // the valid pattern still applies
    EXPECT_TRUE(fs::exists(clean + "/keep.txt"));
}

TEST_F(settings_test, startup_without_pattern_group_removes_nothing) {
    namespace fs = boost::filesystem;
    tirov_test::write_file(dir.file("tirov-1.log"), "x");
    // Without a "|" there is one group, so "tirov-.*" is taken as another directory and no pattern
    // is left to match the file.
    auto s = load("[system]\nstartup_rm=" + dir.path() + ";tirov-.*\n");
    s->startup();
    EXPECT_TRUE(fs::exists(dir.file("tirov-1.log")));
}

}  // namespace

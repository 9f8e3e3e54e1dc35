// Saving and loading records under each file policy, the desktop folder and the file-system
// members, on real files in temporary folders.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "studio_page.h"
#include "support/log_capture.h"

namespace fs = boost::filesystem;

using pf_test::describe;
using tirov_test::call;
using tirov_test::calls_of;
using tirov_test::fake_page_object;
using tirov_test::fake_page_object_ptr;
using tirov_test::put_setting;
using tirov_test::read_file;
using tirov_test::write_file;

// Saves, loads, existence checks and removals are run through the scripting object on real
// temporary files, and what their callbacks receive is compared as text. The fixture moves the
// process into a temporary folder and points the record prefix at "take." inside it; each test
// then picks a file policy before calling members. Completions arrive only once the page is run,
// so the helpers make the call, run the page and then describe the arguments. The current folder
// and the settings outlive a single test, so the fixture puts the folder back and clears the
// settings at its end.
typedef std::vector<std::string> texts;

namespace {

// Matches how describe() shows a text value. Nothing is escaped here, so it suits paths and
// messages without quotes or backslashes.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// The copy into a std::string matters: strerror may reuse its buffer, so a second call could
// change a text that was kept as a bare pointer.
std::string error_text(int number) {
    return std::strerror(number);
}

class file_members : public tirov_test::studio_page {
protected:
    // The prefix ends in a dot because the format is appended to it directly: "take." and "wav"
    // give the default file "take.wav".
    file_members() : m_cwd(fs::current_path()) {
        fs::current_path(files.path());
        put_setting("audio.record_file_prefix", files.file("take."));
    }
    // A derived destructor's body runs before the base class is torn down, so the process has
    // already left the temporary folder when the base goes. The settings are cleared so that a
    // later test does not start with this test's policy or prefix.
    ~file_members() override {
        fs::current_path(m_cwd);
        put_setting("audio.record_file_prefix", boost::none);
        put_setting("system.file_permission", boost::none);
    }

    // Passing boost::none removes the setting, which is a different case from the text "none"; the
    // tests cover both.
    static void policy(const boost::optional<std::string>& value) {
        put_setting("system.file_permission", value);
    }

    // Calls the member with a completion callback and runs the page until it reports; the
    // completion list.
    std::string completed(const std::string& member, PF::VariantMap options) {
        // The options are taken by value, so adding the callback here leaves the caller's map as
        // it was.
        const fake_page_object_ptr complete = page_function("complete");
        options["callback"] = complete;
        // "nothing" is the text for a call that returned no value. Any other outcome, such as an
        // error, is handed back in place of the completion list, so a failed comparison shows what
        // the member really said.
        const std::string outcome = call(api, member, {options});
        if (outcome != "nothing") return outcome;
        if (!called(complete)) return "no report";
        return describe(complete->calls().at(0).args);
    }

    // The message carries the policy value that caused the refusal; for an unset policy the
    // callers pass an empty text.
    std::string refusal(const std::string& value) const {
        return text_of("FILE_PERMISSION_SECURITY_ERROR", value);
    }

    // A file-system member's result and what its callback received.
    std::string fs_call(const std::string& member, const PF::variant& path) {
        // The result reads as the return value, a space and the callback's list, for example "true
        // [true]" or "false [false,"reason"]".
        const fake_page_object_ptr callback = page_function("callback");
        const std::string result =
            call(api, member, {PF::VariantMap{{"path", path}, {"callback", callback}}});
        // This check has to come before called(), which runs the page: afterwards a call made
        // inside the member could no longer be told from one delivered later.
        if (!callback->calls().empty()) return "called inside the member";
        if (!called(callback)) return result + " without a callback";
        return result + " " + describe(callback->calls().at(0).args);
    }

private:
    // Set in the initialiser list, before the constructor's body changes the current folder, so it
    // holds the folder to go back to.
    const fs::path m_cwd;
};

}  // namespace

TEST_F(file_members, without_a_file_policy_every_file_operation_is_refused) {
    ASSERT_NO_FATAL_FAILURE(fill(0, {1, 2, 3}));
    for (const boost::optional<std::string>& value :
         {boost::optional<std::string>(), boost::optional<std::string>("none")}) {
        // An unset policy and "none" are refused alike, but the message differs: value_or("") puts
        // an empty text in it for the unset one.
        policy(value);
        const std::string refused = "[false," + quoted(refusal(value.value_or(""))) + "]";
        EXPECT_EQ(completed("save_record", {{"format", "raw"}, {"path", "a.raw"}}), refused);
        EXPECT_EQ(completed("load_record", {{"format", "raw"}, {"path", "a.raw"}}), refused);
        // Buffer 3 was never filled, yet its item gets the same policy refusal as buffer 0, so the
        // policy is what answers. Each item carries its own detail and the list as a whole is
        // false.
        const PF::VariantList records{PF::VariantMap{{"index", 0}, {"format", "raw"}},
                                      PF::VariantMap{{"index", 3}, {"format", "wav"}}};
        // The brace stays open on purpose; each item's index and success are added in the expected
        // text below, where it is closed.
        const std::string detail = "{detail:" + quoted(refusal(value.value_or("")));
        EXPECT_EQ(completed("save_records", {{"records", records}}),
                  "[false,[" + detail + ",index:0,success:false}," + detail +
                      ",index:3,success:false}]]");
    }
    EXPECT_FALSE(fs::exists(files.file("a.raw")));
    EXPECT_EQ(info(0, "count"), "3");
}

TEST_F(file_members, under_sandbox_saves_and_loads_use_the_default_file) {
    ASSERT_NO_FATAL_FAILURE(fill(0, {1, 2, 3}));
    policy(std::string("sandbox"));
    const std::string take = files.file("take.wav");
    // The path from the page is ignored, not refused: the save succeeds and reports the default
    // file instead.
    EXPECT_EQ(completed("save_record", {{"format", "wav"}, {"path", "/tmp/elsewhere.wav"}}),
              "[true," + quoted(take) + "]");
    // A 44-byte WAV header, then three samples of two bytes each: 50 bytes.
    EXPECT_EQ(read_file(take).size(), 44u + 6u);
    EXPECT_FALSE(fs::exists("/tmp/elsewhere.wav"));

    // The load reads the default file of its format as raw samples, header and all.
    EXPECT_EQ(completed("load_record", {{"index", 1}, {"format", "wav"}, {"path", "/etc/hosts"}}),
              "[true," + quoted(take) + "]");
    // The 50 bytes of the WAV file, read as two-byte samples, make 25.
    EXPECT_EQ(info(1, "count"), "25");

    // A multi-record save names each default file after its index.
    const PF::VariantList records{PF::VariantMap{{"index", 0}, {"format", "raw"}}};
    // Prefix, index and format are joined with nothing between the last two: "take." + "0" + "raw"
    // gives "take.0raw".
    EXPECT_EQ(completed("save_records", {{"records", records}}),
              "[true,[{detail:" + quoted(files.file("take.0raw")) + ",index:0,success:true}]]");
}

TEST_F(file_members, under_sandbox_a_format_that_leaves_the_folder_is_refused) {
    ASSERT_NO_FATAL_FAILURE(fill(0, {1, 2, 3}));
    policy(std::string("sandbox"));
    const std::string refused = "[false," + quoted(refusal("sandbox")) + "]";
    // The format becomes part of the default file's name, so it could steer the path. "take."
    // followed by "/../../outside" reads as a folder "take.", two steps up and then "outside",
    // which lies beside the temporary folder. Folder tokens in a format are refused too.
    for (const char* format : {"/../../outside", "..", "x/y", "@{desktop}", "@{dlldir}"}) {
        EXPECT_EQ(completed("save_record", {{"format", format}}), refused) << format;
        EXPECT_EQ(completed("load_record", {{"format", format}}), refused) << format;
    }
    // Listing the whole folder, instead of testing for one name, also catches a file written under
    // an unexpected name.
    texts written;
    for (const auto& entry : fs::directory_iterator(files.path()))
        written.push_back(entry.path().filename().string());
    EXPECT_EQ(written, texts{"fill-0.raw"});  // the samples loaded at the start
}

// The sandbox folder is the folder the prefix names, its "." and ".." folded (a prefix without a
// folder names the current one): saves, loads and removals work there, and no removal reaches
// out of it. A default file whose ".." a link takes elsewhere is judged where it leads, and
// refused.
TEST_F(file_members, under_sandbox_a_prefix_folder_may_hold_dots) {
    ASSERT_NO_FATAL_FAILURE(fill(0, {1, 2, 3}));
    fs::create_directory(files.file("sub"));
    tirov_test::temp_dir outside;
    fs::create_directory(outside.file("deep"));
    // "out" leads to outside/deep. Folded as text, "out/.." is the fixture's own folder, but the
    // file system follows the link first and arrives in "outside".
    fs::create_directory_symlink(outside.file("deep"), files.file("out"));
    // Goes one level up and down into the other temporary folder, which works because both folders
    // have the same parent.
    const std::string escape = "../" + fs::path(outside.path()).filename().string() + "/victim";
    const std::string refused = "[false," + quoted(refusal("sandbox")) + "]";
    const struct {
        std::string prefix;
        std::string reported;  // the default file as the callback names it; empty: refused
        std::string written;
    } cases[] = {
        {files.file("sub/../take."), files.file("sub/../take.raw"), files.file("take.raw")},
        {files.file("./sub/./../take."), files.file("./sub/./../take.raw"), files.file("take.raw")},
        {"", files.file("raw"), files.file("raw")},  // the fixture's current folder
        {files.file("out/../take."), "", ""},        // would be outside's folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        // Buffer 1 is emptied on each turn, so the count after the load shows whether this turn's
        // load took place: "3" if it did, "0" if it was refused.
        ASSERT_NO_FATAL_FAILURE(fill(1, {}));
        policy(std::string("sandbox"));
        put_setting("audio.record_file_prefix", c.prefix);
        const std::string done = c.reported.empty() ? refused : "[true," + quoted(c.reported) + "]";
        EXPECT_EQ(completed("save_record", {{"format", "raw"}}), done);
        if (!c.written.empty()) {
            // The samples 1, 2 and 3 as 16-bit values, low byte first. The length is given because
            // the literal contains NUL bytes, at which the text would otherwise end.
            EXPECT_EQ(read_file(c.written), std::string("\1\0\2\0\3\0", 6));
        }
        EXPECT_EQ(completed("load_record", {{"index", 1}, {"format", "raw"}}), done);
        EXPECT_EQ(info(1, "count"), c.reported.empty() ? "0" : "3");
        // Also done for the last prefix, whose saves and loads are refused: its folder folds to
        // the fixture's folder, so removals inside that folder still work.
        write_file(files.file("inside"), "x");
        EXPECT_EQ(fs_call("filesystem_remove", "inside"), "true [true]");
        write_file(outside.file("victim"), "x");
        EXPECT_EQ(fs_call("filesystem_remove", escape), "false " + refused);
    }
    EXPECT_TRUE(fs::exists(outside.file("victim")));
    // The last prefix would have written its default file here if ".." had been folded as text for
    // the check but followed through the link for the write.
    EXPECT_FALSE(fs::exists(outside.file("take.raw")));
    EXPECT_TRUE(fs::is_empty(outside.file("deep")));
}

TEST_F(file_members, with_all_a_relative_path_is_placed_in_the_current_folder) {
    ASSERT_NO_FATAL_FAILURE(fill(0, {1, 2, 3}));
    policy(std::string("all"));
    const std::string out = files.file("out/rec.raw");  // "out" is made: one level
    EXPECT_EQ(completed("save_record", {{"format", "raw"}, {"path", "out/rec.raw"}}),
              "[true," + quoted(out) + "]");
    EXPECT_EQ(read_file(out), std::string("\1\0\2\0\3\0", 6));
    // Without a path the default file is used under "all" as well.
    EXPECT_EQ(completed("save_record", {{"format", "raw"}}),
              "[true," + quoted(files.file("take.raw")) + "]");
    // A format the module does not know fails with the general save error, and no empty file is
    // left at the path.
    EXPECT_EQ(completed("save_record", {{"format", "xyz"}, {"path", "x.xyz"}}),
              "[false," + quoted(text_of("SAVE_RECORD_FAILED")) + "]");
    EXPECT_FALSE(fs::exists(files.file("x.xyz")));
}

TEST_F(file_members, a_load_replaces_or_appends_whole_samples) {
    policy(std::string("all"));
    // Five bytes: the samples 10 and 11, low byte first, and half of a third.
    write_file(files.file("five.raw"), std::string("\x0a\0\x0b\0\x0c", 5));
    EXPECT_EQ(completed("load_record", {{"path", "five.raw"}}),
              "[true," + quoted(files.file("five.raw")) + "]");
    EXPECT_EQ(info(0, "count"), "2");  // the odd byte is left out
    // "yes" counts as true, so the file's two samples are added to the two already held, making 4.
    // The false below replaces them and brings the count back to 2.
    completed("load_record", {{"path", "five.raw"}, {"append", "yes"}});
    EXPECT_EQ(info(0, "count"), "4");
    completed("load_record", {{"path", "five.raw"}, {"append", false}});
    EXPECT_EQ(info(0, "count"), "2");
    EXPECT_EQ(completed("load_record", {{"path", "missing.raw"}}),
              "[false," + quoted(text_of("LOAD_RECORD_FAILED")) + "]");
    // A load that fails leaves the samples of the earlier load in place.
    EXPECT_EQ(info(0, "count"), "2");
}

TEST_F(file_members, save_records_reports_each_item_in_page_order) {
    ASSERT_NO_FATAL_FAILURE(fill(2, {7, 8}));
    policy(std::string("all"));
    // The objects are made in the opposite order to their place in the list, and their indices
    // fall while the list advances, so neither creation order nor index order could pass for list
    // order.
    const fake_page_object_ptr second = fake_page_object::make("second", host);
    second->set("index", 0);
    second->set("path", "zero.raw");
    second->set("format", "raw");
    const fake_page_object_ptr first = fake_page_object::make("first", host);
    // An index given as text is accepted and is reported back as the number 2.
    first->set("index", "2");
    first->set("path", "two.wav");
    first->set("format", "wav");
    const fake_page_object_ptr records =
        fake_page_object::array("records", PF::VariantList{first, second});
    EXPECT_EQ(completed("save_records", {{"records", records}}),
              "[true,[{detail:" + quoted(files.file("two.wav")) +
                  ",index:2,success:true},{detail:" + quoted(files.file("zero.raw")) +
                  ",index:0,success:true}]]");
    EXPECT_EQ(read_file(files.file("two.wav")).size(), 44u + 4u);

    // A failing item fails the list but not the others.
    const PF::VariantList mixed{
        PF::VariantMap{{"index", 2}, {"format", "raw"}, {"path", "a.raw"}},
        PF::VariantMap{{"index", 10}, {"format", "raw"}, {"path", "b.raw"}}};
    EXPECT_EQ(completed("save_records", {{"records", mixed}}),
              "[false,[{detail:" + quoted(files.file("a.raw")) + ",index:2,success:true},{detail:" +
                  quoted(text_of("SAVE_RECORD_FAILED")) + ",index:10,success:false}]]");

    // No list, or one that is not a list: nothing to save.
    EXPECT_EQ(completed("save_records", {}), "[true,[]]");
    EXPECT_EQ(completed("save_records", {{"records", 5}}), "[true,[]]");
}

TEST_F(file_members, save_records_refuses_an_item_that_is_not_an_object) {
    policy(std::string("all"));
    const PF::VariantList records{PF::VariantMap{{"index", 0}, {"format", "raw"}, {"path", "a"}},
                                  5};
    const fake_page_object_ptr complete = page_function("complete");
    const std::string outcome =
        call(api, "save_records", {PF::VariantMap{{"records", records}, {"callback", complete}}});
    // rfind with position 0 is a test for a beginning; the rest of the message is left open.
    EXPECT_EQ(outcome.rfind("invalid_arguments: Could not convert from ", 0), 0u) << outcome;
    // Gives a completion that was wrongly queued time to arrive before the check that none did.
    // The valid first item was not written either, so the list is converted as a whole before
    // saving starts.
    settle();
    EXPECT_TRUE(complete->calls().empty());
    EXPECT_FALSE(fs::exists(files.file("a")));
}

TEST_F(file_members, the_desktop_folder_comes_from_the_user_folders) {
    const std::string desktop = files.file("Desktop");
    fs::create_directory(desktop);
    write_file(desktop + "/note.txt", "x");
    // The variable decides which folder is reported as the desktop, so the test does not depend on
    // the account it runs under.
    setenv("XDG_DESKTOP_DIR", desktop.c_str(), 1);
    EXPECT_EQ(describe(api->GetProperty("desktop_path")), quoted(desktop));
    api->SetProperty("desktop_path", std::string("/elsewhere"));  // accepted, no effect
    EXPECT_EQ(describe(api->GetProperty("desktop_path")), quoted(desktop));
    EXPECT_EQ(fs_call("filesystem_exists", "@{desktop}/note.txt"), "true [true]");
    // The environment belongs to the whole process. The checks above are EXPECT, which carry on
    // after a failure, so this line is still reached.
    unsetenv("XDG_DESKTOP_DIR");
}

TEST_F(file_members, exists_tests_the_entry_a_path_names) {
    write_file(files.file("file"), "x");
    fs::create_symlink(files.file("missing"), files.file("dangling"));
    // The dangling link itself exists, but the test follows it to a missing target, hence ENOENT.
    // "file/below" fails differently, with ENOTDIR, because "file" is not a folder.
    const struct {
        PF::variant path;
        std::string outcome;
    } cases[] = {
        {std::string("file"), "true [true]"},
        {files.file("file"), "true [true]"},
        {std::string(""), "true [true]"},  // the current folder
        {PF::variant_detail::null(), "true [true]"},
        {std::string("missing"), "false [false," + quoted(error_text(ENOENT)) + "]"},
        {std::string("dangling"), "false [false," + quoted(error_text(ENOENT)) + "]"},
        {std::string("file/below"), "false [false," + quoted(error_text(ENOTDIR)) + "]"},
    };
    // A path that names nothing is an answer, not a failure: no error is logged.
    const tirov_test::log_capture log(PF::Log::LogLevel_Error);
    for (const auto& c : cases)
        EXPECT_EQ(fs_call("filesystem_exists", c.path), c.outcome) << describe(c.path);
    EXPECT_EQ(log.messages(), std::vector<std::string>());
}

TEST_F(file_members, remove_follows_the_file_policy) {
    tirov_test::temp_dir outside;
    write_file(outside.file("victim"), "x");
    fs::create_directory_symlink(outside.path(), files.file("link"));
    const std::string refused_unset = "false [false," + quoted(refusal("")) + "]";
    const std::string refused_sandbox = "false [false," + quoted(refusal("sandbox")) + "]";
    const std::string invalid = "false [false," + quoted(error_text(EINVAL)) + "]";
    // Judged by its ".." to lie in the sandbox; a system call would stop at the NUL.
    std::string up;
    // The steps up must outnumber the levels of the outside path. Extra ones do no harm, as ".."
    // at the root stays at the root, so the folded path ends up as files.path().
    for (int i = 0; i < 40; ++i) up += "/..";
    const std::string nul_victim =
        outside.file("victim") + std::string(1, '\0') + up + files.path();
    // The rows run in order on the same files. The last one can answer true only if "victim"
    // survived the refused rows before it. A null policy stands for an unset one, and the sandbox
    // folder itself, however it is spelled, may not be removed.
    const struct {
        const char* policy;
        std::string path;
        std::string outcome;
    } cases[] = {
        {nullptr, "kept", refused_unset},
        {"none", "kept", "false [false," + quoted(refusal("none")) + "]"},
        {"sandbox", "inside", "true [true]"},
        {"sandbox", "sub/inside", "true [true]"},
        {"sandbox", outside.file("victim"), refused_sandbox},
        {"sandbox", "../" + fs::path(outside.path()).filename().string() + "/victim",
         refused_sandbox},
        {"sandbox", "link/victim", refused_sandbox},  // through a link that leads out
        {"sandbox", ".", refused_sandbox},
        {"sandbox", "sub/..", refused_sandbox},
        {"sandbox", files.path(), refused_sandbox},
        {"sandbox", nul_victim + "/inside", invalid},
        {"all", nul_victim + "/inside", invalid},
        {"all", outside.file("victim"), "true [true]"},
    };
    write_file(files.file("kept"), "x");
    write_file(files.file("inside"), "x");
    fs::create_directory(files.file("sub"));
    write_file(files.file("sub/inside"), "x");
    for (const auto& c : cases) {
        policy(c.policy ? boost::optional<std::string>(c.policy) : boost::none);
        EXPECT_EQ(fs_call("filesystem_remove", c.path), c.outcome)
            << (c.policy ? c.policy : "(unset)") << " " << c.path;
    }
    EXPECT_TRUE(fs::exists(files.file("kept")));
    EXPECT_FALSE(fs::exists(files.file("inside")));
    EXPECT_FALSE(fs::exists(outside.file("victim")));
}

TEST_F(file_members, under_sandbox_remove_refuses_a_sandbox_folder_that_is_a_link) {
    // The default file's folder is a link to another folder: removing through it would reach
    // that folder, which the sandbox must never do (saves and loads refuse it as well).
    tirov_test::temp_dir outside;
    write_file(outside.file("victim"), "x");
    fs::create_directory_symlink(outside.path(), files.file("linked"));
    put_setting("audio.record_file_prefix", files.file("linked/take."));
    policy(std::string("sandbox"));
    const std::string refused = "false [false," + quoted(refusal("sandbox")) + "]";
    // The target is named once through the link and once by its real path, so neither spelling
    // gets round the refusal.
    EXPECT_EQ(fs_call("filesystem_remove", files.file("linked/victim")), refused);
    EXPECT_EQ(fs_call("filesystem_remove", outside.file("victim")), refused);
    EXPECT_TRUE(fs::exists(outside.file("victim")));
}

TEST_F(file_members, remove_takes_one_entry_and_says_why_it_cannot) {
    policy(std::string("all"));
    write_file(files.file("file"), "x");
    write_file(files.file("target"), "x");
    fs::create_symlink(files.file("target"), files.file("link"));
    fs::create_directory(files.file("full"));
    write_file(files.file("full/inner"), "x");
    fs::create_directory(files.file("empty"));
    // Removal acts on the entry itself: a link goes and its target stays, and a folder goes only
    // when empty. An empty or null path is EINVAL here, whereas filesystem_exists takes it for the
    // current folder.
    const struct {
        PF::variant path;
        std::string outcome;
    } cases[] = {
        {std::string("file"), "true [true]"},
        {std::string("link"), "true [true]"},
        {std::string("empty"), "true [true]"},
        {std::string("missing"), "false [false," + quoted(error_text(ENOENT)) + "]"},
        {std::string("full"), "false [false," + quoted(error_text(ENOTEMPTY)) + "]"},
        {std::string(""), "false [false," + quoted(error_text(EINVAL)) + "]"},
        {PF::variant_detail::null(), "false [false," + quoted(error_text(EINVAL)) + "]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fs_call("filesystem_remove", c.path), c.outcome) << describe(c.path);
    EXPECT_TRUE(fs::exists(files.file("target")));
    EXPECT_TRUE(fs::exists(files.file("full/inner")));
    EXPECT_TRUE(fs::exists(files.path()));
}

TEST_F(file_members, a_current_folder_that_has_gone_is_reported_not_thrown) {
    policy(std::string("all"));
    const std::string gone = files.file("gone");
    fs::create_directory(gone);
    // The process must enter the folder before it is removed. From then on looking up the current
    // folder fails with ENOENT, which is the error a relative path reports. The fixture can still
    // leave, because the folder it returns to was saved at the start.
    fs::current_path(gone);
    fs::remove(gone);  // the process now stands in a folder that has no name
    const std::string lookup_failed = "[false," + quoted(error_text(ENOENT)) + "]";
    EXPECT_EQ(fs_call("filesystem_exists", "relative"), "false " + lookup_failed);
    EXPECT_EQ(fs_call("filesystem_remove", "relative"), "false " + lookup_failed);
    EXPECT_EQ(fs_call("filesystem_exists", files.path()), "true [true]");  // absolute: fine
}

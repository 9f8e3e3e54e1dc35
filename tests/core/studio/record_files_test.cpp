// Record files on real folders: the file policy, default names, saving through a temporary file,
// loading raw samples back. sox judges the WAVE files.
#include "core/studio/record_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/chrono.hpp>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/settings/settings.h"
#include "core/studio/worker_registry.h"
#include "core/util/path_util.h"
#include "support/command.h"
#include "support/joining_thread.h"
#include "support/log_capture.h"
#include "support/put_setting.h"
#include "support/recording_function.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/timing.h"

namespace {

namespace fs = boost::filesystem;
using tirov::binary;
using tirov::audio::audio_buffer;
using tirov::audio::record_files;
using tirov::audio::studio_state;
using tirov_test::recording_function;
using tirov_test::shell_quote;

const std::string save_failed = "The record could not be saved.";
const std::string load_failed = "The record could not be loaded.";

std::string refused(const std::string& policy) {
    return "File access is not allowed (file permission \"" + policy + "\").";
}

// The one report of a worker.
PF::VariantList only_report(const recording_function::ptr& complete) {
    const std::vector<PF::VariantList> calls = complete->calls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? PF::VariantList() : calls.front();
}

std::string report_text(const PF::VariantList& report) {
    if (report.size() != 2) return "wrong report size " + std::to_string(report.size());
    return (report[0].cast<bool>() ? "true " : "false ") + report[1].cast<std::string>();
}

// "index success detail" of one item of a multi-record save.
std::string item_text(const PF::variant& item) {
    const PF::VariantMap m = item.cast<PF::VariantMap>();
    EXPECT_EQ(m.size(), 3u);
    return std::to_string(m.at("index").cast<unsigned long>()) + " " +
           (m.at("success").cast<bool>() ? "true " : "false ") + m.at("detail").cast<std::string>();
}

// Everything below a folder, as paths relative to it.
std::set<std::string> tree_of(const std::string& folder) {
    std::set<std::string> names;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
        names.insert(fs::relative(it->path(), folder).string());
    return names;
}

std::vector<short> ramp(std::size_t n) {
    std::vector<short> samples(n);
    for (std::size_t i = 0; i < n; ++i) samples[i] = static_cast<short>(i * 37 - 12000);
    return samples;
}

class record_files_test : public ::testing::Test {
protected:
    void SetUp() override {
        // @{appdata} becomes <dir>/data/Dunvik, whose last level does not exist yet.
        setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        fs::create_directory(dir.file("data"));
        old_cwd = fs::current_path();
        fs::current_path(dir.path());
        cwd = fs::current_path().string();
        app_data = tirov::util::app_data_path();

        state = boost::make_shared<studio_state>(
            tirov::audio::stream_parameters{16000, 512, 1, portaudio::INT16, false}, 10, 2);
        buffer = state->get_buffer(0);
        buffer->samples = ramp(1000);
    }

    void TearDown() override {
        fs::current_path(old_cwd);
        put("system.file_permission", boost::none);
        put("audio.record_file_prefix", boost::none);
    }

    static void put(const std::string& key, const boost::optional<std::string>& value) {
        tirov_test::put_setting(key, value);
    }
    static void policy(const boost::optional<std::string>& value) {
        put("system.file_permission", value);
    }

    // What a launcher does before it starts the worker: the policy's choice.
    record_files::place chosen(const std::string& requested, const std::string& format) {
        record_files::place file;
        std::string refusal;
        EXPECT_TRUE(
            record_files::choose_path(requested, record_files::record_file(format), file, refusal))
            << refusal;
        return file;
    }

    std::string save(const record_files::place& file, const std::string& format) {
        const recording_function::ptr complete = recording_function::make();
        record_files::save_one(state, buffer, file, format, complete);
        return report_text(only_report(complete));
    }

    std::string load(const record_files::place& file) {
        const recording_function::ptr complete = recording_function::make();
        record_files::load_one(buffer, file, "raw", false, complete);
        return report_text(only_report(complete));
    }

    tirov_test::log_capture log{PF::Log::LogLevel_Trace};
    tirov_test::temp_dir dir;
    fs::path old_cwd;
    std::string cwd;
    std::string app_data;
    studio_state::ptr state;
    audio_buffer::ptr buffer;
};

TEST_F(record_files_test, default_files_come_from_the_prefix) {
    EXPECT_EQ(record_files::record_file("wav"), "@{appdata}/test.wav");
    EXPECT_EQ(record_files::record_file_with_index("wav", 3), "@{appdata}/test.3wav");
    put("audio.record_file_prefix", std::string("/srv/take-"));
    EXPECT_EQ(record_files::record_file("mp3"), "/srv/take-mp3");
    EXPECT_EQ(record_files::record_file_with_index("mp3", 12), "/srv/take-12mp3");
}

TEST_F(record_files_test, the_policy_value_chooses_the_file_or_refuses) {
    struct policy_case {
        boost::optional<std::string> value;
        std::string requested;
        std::string expected;  // the chosen path, or the refusal text
    };
    const std::string fallback = app_data + "/test.wav";
    const policy_case cases[] = {
        {std::string("all"), "/srv/rec/one.wav", "/srv/rec/one.wav"},
        {std::string("all"), "", fallback},
        {std::string("all"), "takes/one.wav", cwd + "/takes/one.wav"},
        {std::string("all"), "@{appdata}/x.raw", app_data + "/x.raw"},
        {std::string("sandbox"), "/srv/rec/one.wav", fallback},
        {std::string("sandbox"), "", fallback},
        {std::string("All"), "/srv/rec/one.wav", refused("All")},
        {std::string("all "), "/srv/rec/one.wav", refused("all ")},
        {std::string("SANDBOX"), "", refused("SANDBOX")},
        {std::string("none"), "", refused("none")},
        {std::string(""), "", refused("")},
        {boost::none, "/srv/rec/one.wav", refused("")},  // key missing
    };
    for (const policy_case& c : cases) {
        policy(c.value);
        record_files::place file("untouched");
        std::string refusal;
        const bool ok =
            record_files::choose_path(c.requested, record_files::record_file("wav"), file, refusal);
        EXPECT_EQ(ok ? file.path : refusal, c.expected)
            << (c.value ? *c.value : "<none>") << " " << c.requested;
    }
    EXPECT_EQ(log.level("switch system/file_permission is sandbox, save to default file "
                        "@{appdata}/test.wav"),
              "WARN");
    EXPECT_EQ(log.level(refused("none")), "ERROR");
}

TEST_F(record_files_test, sandbox_keeps_the_default_file_in_its_folder) {
    policy(std::string("sandbox"));
    const std::string default_files[] = {
        record_files::record_file("../../escaped"),
        record_files::record_file("x/../../../escaped"),
        record_files::record_file("/escaped"),
        record_files::record_file(".."),
        record_files::record_file("@{desktop}"),
        record_files::record_file_with_index("/../../escaped", 1),
        "/srv/not-the-default.wav",
    };
    for (const std::string& file : default_files) {
        record_files::place chosen_file;
        std::string refusal;
        EXPECT_FALSE(record_files::choose_path("", file, chosen_file, refusal)) << file;
        EXPECT_EQ(refusal, refused("sandbox")) << file;
    }
    // A refused item of a multi-record save writes nothing; the sound one still does.
    const recording_function::ptr complete = recording_function::make();
    record_files::save_records(state, {{0, "", "/../../escaped"}, {1, "", "raw"}}, complete);
    const PF::VariantList report = only_report(complete);
    ASSERT_EQ(report.size(), 2u);
    EXPECT_FALSE(report[0].cast<bool>());
    const PF::VariantList items = report[1].cast<PF::VariantList>();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(item_text(items[0]), "0 false " + refused("sandbox"));
    EXPECT_EQ(item_text(items[1]), "1 true " + app_data + "/test.1raw");
    EXPECT_EQ(tree_of(dir.path()),
              (std::set<std::string>{"data", "data/Dunvik", "data/Dunvik/test.1raw"}));
}

TEST_F(record_files_test, a_saved_wave_decodes_to_the_buffer) {
    policy(std::string("all"));
    const std::string path = chosen("", "wav").path;
    EXPECT_EQ(path, app_data + "/test.wav");
    EXPECT_EQ(save(path, "wav"), "true " + path);  // made the missing Dunvik folder

    const std::string raw = dir.file("decoded.raw");
    const tirov_test::command_result decode = tirov_test::run_command(
        "sox " + shell_quote(path) + " -t raw -e signed -b 16 -L " + shell_quote(raw));
    ASSERT_EQ(decode.exit_code, 0) << decode.output;
    const std::vector<int16_t> decoded = tirov_test::read_samples(raw);
    EXPECT_EQ(std::vector<short>(decoded.begin(), decoded.end()), buffer->samples);
    EXPECT_EQ(tirov_test::run_command("soxi -r " + shell_quote(path)).output, "16000\n");
    EXPECT_EQ(tirov_test::run_command("soxi -c " + shell_quote(path)).output, "1\n");

    // A buffer without samples saves whatever the encoder gives for none: nothing for "raw".
    buffer->samples.clear();
    EXPECT_EQ(save(dir.file("empty.raw"), "raw"), "true " + dir.file("empty.raw"));
    EXPECT_EQ(tirov_test::read_file(dir.file("empty.raw")), "");
}

TEST_F(record_files_test, templates_relative_paths_and_one_missing_level) {
    policy(std::string("all"));
    const std::string first = chosen("@{appdata}/@{random-uuid}.raw", "raw").path;
    const std::string second = chosen("@{appdata}/@{random-uuid}.raw", "raw").path;
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path().string(), app_data);
    EXPECT_EQ(save(first, "raw"), "true " + first);
    EXPECT_EQ(save(second, "raw"), "true " + second);

    const std::string relative = chosen("takes/one.raw", "raw").path;
    EXPECT_EQ(relative, cwd + "/takes/one.raw");
    EXPECT_EQ(save(relative, "raw"), "true " + relative);
    const std::vector<int16_t> written = tirov_test::read_samples(relative);
    EXPECT_EQ(std::vector<short>(written.begin(), written.end()), buffer->samples);

    // An existing file is replaced.
    buffer->samples.resize(10);
    EXPECT_EQ(save(relative, "raw"), "true " + relative);
    EXPECT_EQ(tirov_test::read_samples(relative).size(), 10u);
    EXPECT_EQ(tree_of(dir.path() + "/takes"), (std::set<std::string>{"one.raw"}));
}

// The page gets one text for every failed save; the log names the cause.
TEST_F(record_files_test, a_failed_save_logs_its_cause) {
    tirov_test::write_file(dir.file("plain-file"), "x");
    fs::create_directory(dir.file("a-folder"));
    struct failure_case {
        std::string path;
        std::string format;
        std::string cause;
    };
    const failure_case cases[] = {
        {dir.file("outer/inner/one.raw"), "raw",
         "cannot make the folder " + dir.file("outer/inner") + ": No such file or directory"},
        {dir.file("plain-file/one.raw"), "raw",
         "cannot make the folder " + dir.file("plain-file") + ": File exists"},
        {dir.file("a-folder"), "raw", "cannot put the file in place: Is a directory"},
        {dir.file("one.mp4"), "mp4", "cannot encode as mp4: wrong encoding type mp4"},
    };
    for (const failure_case& c : cases) {
        EXPECT_EQ(save(c.path, c.format), "false " + save_failed) << c.path;
        const std::string line = "save of " + c.path + " failed: " + c.cause;
        EXPECT_EQ(log.level(line), "ERROR") << line << "\n" << log.text();
    }
    // Nothing made, nothing left behind; the plain form reports only by its result.
    EXPECT_FALSE(record_files::save_file(dir.file("outer/inner/one.raw"),
                                         boost::make_shared<binary>(4, 'x')));
    EXPECT_EQ(tree_of(dir.path()), (std::set<std::string>{"a-folder", "data", "plain-file"}));
    EXPECT_EQ(tirov_test::read_file(dir.file("plain-file")), "x");
}

TEST_F(record_files_test, an_unknown_format_fails_the_save_without_a_file) {
    policy(std::string("all"));
    const recording_function::ptr complete = recording_function::make();
    record_files::save_one(state, buffer, dir.file("one.nope"), "nope", complete);
    EXPECT_EQ(report_text(only_report(complete)), "false " + save_failed);
    std::string detail;
    EXPECT_FALSE(record_files::save_record2(*state, buffer, dir.file("one.nope"), "nope", detail));
    EXPECT_EQ(detail, save_failed);
    EXPECT_FALSE(fs::exists(dir.file("one.nope")));

    // A null callback: the save runs and reports nothing.
    record_files::save_one(state, buffer, dir.file("quiet.raw"), "raw", tirov::function::ptr());
    EXPECT_TRUE(fs::exists(dir.file("quiet.raw")));
}

// A write that fails half-way (here the process's file size limit) leaves the old file whole.
TEST_F(record_files_test, a_failed_write_keeps_the_old_file_whole) {
    const std::string target = dir.file("kept.raw");
    const std::string old_content = "the previous take";
    tirov_test::write_file(target, old_content);
    const binary::ptr data = boost::make_shared<binary>(256 * 1024, 'n');

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The plain writer does cut the file short under this limit; the save must not.
        const bool plain_cut_short = !data->save_file(dir.file("plain.raw")) &&
                                     fs::file_size(dir.file("plain.raw")) == 64 * 1024;
        const bool saved = record_files::save_file(target, data);
        _exit(plain_cut_short && !saved ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(tirov_test::read_file(target), old_content);
    EXPECT_EQ(tree_of(dir.path()), (std::set<std::string>{"data", "kept.raw", "plain.raw"}));
}

// The browser leaves SIGXFSZ at its default action, which ends the process. A save on a worker
// of the module that meets the file-size limit fails as any failed write does instead: the
// process lives on, the old file stays whole and the temporary file is removed. The limit holds
// for the whole process, so the save runs in a child process of its own, which prints what it
// found.
TEST_F(record_files_test, a_save_past_the_file_size_limit_fails_and_the_process_lives) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string target = dir.file("kept.raw");
    tirov_test::write_file(target, "the previous take");
    buffer->samples.assign(128 * 1024, 5);  // 256 KiB
    const auto save_under_the_limit = [&] {
        signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        const recording_function::ptr complete = recording_function::make();
        const studio_state::ptr saving_state = state;
        const audio_buffer::ptr saved = buffer;
        tirov::audio::worker_registry::launch([saving_state, saved, target, complete] {
            record_files::save_one(saving_state, saved, target, "raw", complete);
        });
        const bool reported = complete->wait_for_calls(1, boost::chrono::seconds(60));
        std::string files;
        for (const std::string& name : tree_of(dir.path())) files += " " + name;
        std::fprintf(stderr, "report: %s; old file: %s; files:%s\n",
                     reported ? report_text(complete->calls().front()).c_str() : "none",
                     tirov_test::read_file(target).c_str(), files.c_str());
        _exit(0);
    };
    EXPECT_EXIT(
        save_under_the_limit(), ::testing::ExitedWithCode(0),
        "report: false " + save_failed + "; old file: the previous take; files: data kept\\.raw\n");
}

// The page goes (the studio closes its state) or the module shuts down during a long save: the
// encoding ends at its next block, a write at its next piece, and nothing is left at the path,
// not even the temporary file.
TEST_F(record_files_test, a_save_stops_at_its_next_block_and_leaves_no_file) {
    policy(std::string("all"));
    const std::string target = dir.file("long.opus");
    buffer->samples.assign(16000 * 60 * 20, 1000);  // twenty minutes: seconds of encoding
    const recording_function::ptr complete = recording_function::make();
    tirov_test::joining_thread saver(
        [&] { record_files::save_one(state, buffer, target, "opus", complete); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto closed = std::chrono::steady_clock::now();
    state->close();
    ASSERT_TRUE(complete->wait_for_calls(1, boost::chrono::seconds(60)));
    const auto took = std::chrono::steady_clock::now() - closed;
    saver.join();
    if (tirov_test::timing_bounds_hold) {
        EXPECT_LT(took, std::chrono::seconds(3))
            << "the whole encoding takes several seconds; this one ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms after the close";
    }
    EXPECT_EQ(report_text(only_report(complete)), "false " + save_failed);
    EXPECT_EQ(tree_of(dir.path()), (std::set<std::string>{"data"}));

    // A write asked to stop between two pieces removes its temporary file.
    const binary::ptr data = boost::make_shared<binary>(12UL << 20, 'n');
    int asked = 0;
    EXPECT_FALSE(record_files::save_file(target, data, [&asked] { return ++asked >= 2; }));
    EXPECT_EQ(tree_of(dir.path()), (std::set<std::string>{"data"}));
}

TEST_F(record_files_test, concurrent_saves_and_readers_only_ever_see_whole_files) {
    const std::string target = dir.file("shared.raw");
    const std::string a(30000, 'a'), b(50000, 'b');
    tirov_test::write_file(target, a);
    std::atomic<int> writers{2};
    auto writer = [&](const std::string& content) {
        const binary::ptr data =
            boost::make_shared<binary>(content.data(), static_cast<unsigned long>(content.size()));
        for (int i = 0; i < 100; ++i) EXPECT_TRUE(record_files::save_file(target, data));
        --writers;
    };
    std::thread first(writer, a), second(writer, b);
    int cut_short = 0;
    while (writers > 0) {
        const std::string seen = tirov_test::read_file(target);
        if (seen != a && seen != b) ++cut_short;
    }
    first.join();
    second.join();
    EXPECT_EQ(cut_short, 0);
    const std::string result = tirov_test::read_file(target);
    EXPECT_TRUE(result == a || result == b) << result.size();
    EXPECT_EQ(tree_of(dir.path()), (std::set<std::string>{"data", "shared.raw"}));
}

TEST_F(record_files_test, loading_takes_raw_samples_replacing_or_appending) {
    struct load_case {
        std::string bytes;
        bool append;
        std::vector<short> expected;
    };
    const load_case cases[] = {
        {std::string("\x01\x00\x02\x00\x7f", 5), false, {1, 2}},  // odd byte dropped
        {std::string("\x01\x00\xff\xff", 4), true, {9, 9, 1, -1}},
        {std::string("\x7f", 1), true, {9, 9}},
        {std::string("\x7f", 1), false, {}},
        {"", false, {}},
    };
    for (const load_case& c : cases) {
        const std::string path = dir.file("take.raw");
        tirov_test::write_file(path, c.bytes);
        buffer->samples = {9, 9};
        const recording_function::ptr complete = recording_function::make();
        record_files::load_one(buffer, path, "raw", c.append, complete);
        EXPECT_EQ(report_text(only_report(complete)), "true " + path);
        EXPECT_EQ(buffer->samples, c.expected) << c.bytes.size() << " bytes, append " << c.append;
    }

    // A saved WAVE loads unchanged: its 44-byte header becomes the first 22 samples.
    buffer->samples = ramp(100);
    ASSERT_TRUE(record_files::save_file(dir.file("w.wav"), state->encode_record(buffer, "wav")));
    record_files::load_one(buffer, dir.file("w.wav"), "wav", false, tirov::function::ptr());
    ASSERT_EQ(buffer->samples.size(), 122u);
    EXPECT_EQ(buffer->samples[0], 0x4952);  // "RI" of "RIFF"
    EXPECT_EQ(std::vector<short>(buffer->samples.begin() + 22, buffer->samples.end()), ramp(100));
}

// The page gets one text for every failed load; the log names the cause.
TEST_F(record_files_test, a_failed_load_leaves_the_buffer_alone_and_logs_its_cause) {
    fs::create_directory(dir.file("a-folder"));
    const std::pair<std::string, std::string> cases[] = {
        {dir.file("missing.raw"), "cannot open: No such file or directory"},
        {dir.file("outer/inner/one.raw"), "cannot open: No such file or directory"},
        {dir.file("a-folder"), "a folder, not a file"},
    };
    for (const auto& c : cases) {
        for (bool append : {false, true}) {
            buffer->samples = {7, 8};
            const recording_function::ptr complete = recording_function::make();
            record_files::load_one(buffer, c.first, "raw", append, complete);
            EXPECT_EQ(report_text(only_report(complete)), "false " + load_failed) << c.first;
            EXPECT_EQ(buffer->samples, (std::vector<short>{7, 8})) << c.first;
        }
        const std::string line = "load of " + c.first + " failed: " + c.second;
        EXPECT_EQ(log.count(line), 2) << line << "\n" << log.text();
    }
    const binary::ptr data = boost::make_shared<binary>(3, 'k');
    EXPECT_FALSE(record_files::load_file(dir.file("missing.raw"), data));
    EXPECT_EQ(data->size(), 3u);
    EXPECT_EQ(log.count("load of " + dir.file("missing.raw") +
                        " failed: cannot open: No such file or directory"),
              3);
}

// The page goes or the module shuts down during a long load: the read ends before its next
// piece, the load fails, and the buffer keeps what it held.
TEST_F(record_files_test, a_load_stops_before_its_next_piece_and_leaves_the_buffer_alone) {
    const std::string path = dir.file("long.raw");
    tirov_test::write_file(path, std::string(12 << 20, '\x01'));  // three pieces
    for (int stop_at : {1, 2}) {  // before the first piece, before the second
        for (bool append : {false, true}) {
            buffer->samples = {7, 8};
            int asked = 0;
            const recording_function::ptr complete = recording_function::make();
            record_files::load_one(buffer, path, "raw", append, complete,
                                   [&] { return ++asked >= stop_at; });
            EXPECT_EQ(report_text(only_report(complete)), "false " + load_failed)
                << "stop at " << stop_at << ", append " << append;
            EXPECT_EQ(buffer->samples, (std::vector<short>{7, 8}))
                << "stop at " << stop_at << ", append " << append;
        }
    }
    EXPECT_EQ(log.level("load of " + path + " stopped"), "WARN");
}

TEST_F(record_files_test, sandbox_loads_read_the_default_file) {
    policy(std::string("sandbox"));
    fs::create_directory(app_data);
    tirov_test::write_file(app_data + "/test.raw", std::string("\x05\x00", 2));
    const std::string path = app_data + "/test.raw";
    const record_files::place file = chosen(dir.file("ignored.raw"), "raw");
    EXPECT_EQ(file.path, path);
    EXPECT_EQ(load(file), "true " + path);
    EXPECT_EQ(buffer->samples, (std::vector<short>{5}));
    EXPECT_EQ(log.level("file read success, 2 bytes from " + path), "INFO");
}

// Under "sandbox" a symbolic link in the sandbox folder is not read through, and a sandbox
// folder that is itself a link elsewhere is refused. Under "all" links are the user's to use.
TEST_F(record_files_test, sandbox_loads_follow_no_symbolic_link) {
    const std::string secret = dir.file("secret.raw");
    tirov_test::write_file(secret, std::string("\x2a\x00", 2));
    fs::create_directory(app_data);
    fs::create_symlink(secret, app_data + "/test.raw");

    policy(std::string("sandbox"));
    buffer->samples = {7};
    EXPECT_EQ(load(chosen("", "raw")), "false " + load_failed);
    EXPECT_EQ(buffer->samples, (std::vector<short>{7}));

    policy(std::string("all"));
    EXPECT_EQ(load(chosen("", "raw")), "true " + app_data + "/test.raw");
    EXPECT_EQ(buffer->samples, (std::vector<short>{42}));

    // The sandbox folder itself a link to another folder: neither loads nor saves go there.
    const std::string elsewhere = dir.file("elsewhere");
    fs::create_directory(elsewhere);
    tirov_test::write_file(elsewhere + "/test.raw", std::string("\x2a\x00", 2));
    fs::remove_all(app_data);
    fs::create_directory_symlink(elsewhere, app_data);
    policy(std::string("sandbox"));
    for (const char* format : {"raw", "wav"}) {
        record_files::place file("untouched");
        std::string refusal;
        EXPECT_FALSE(
            record_files::choose_path("", record_files::record_file(format), file, refusal))
            << file.path;
        EXPECT_EQ(refusal, refused("sandbox"));
    }
    EXPECT_EQ(tree_of(elsewhere), (std::set<std::string>{"test.raw"}));
}

// The folders above the sandbox folder are the user's own: a home (or a data folder) on another
// disk, reached through a symbolic link, saves and loads like any other. Links in the sandbox
// folder, and the sandbox folder as a link, are still refused below such a home.
TEST_F(record_files_test, sandbox_accepts_links_above_its_folder) {
    fs::create_directories(dir.file("disk/home/.local/share"));
    fs::create_directory_symlink(dir.file("disk/home"), dir.file("home"));
    fs::create_directories(dir.file("disk/data"));
    fs::create_directories(dir.file("home-of-data"));
    fs::create_directory_symlink(dir.file("disk/data"), dir.file("home-of-data/data"));
    const std::string data_homes[] = {
        dir.file("home/.local/share"),  // the home is a link
        dir.file("home-of-data/data"),  // the data folder above the sandbox folder is a link
    };
    policy(std::string("sandbox"));
    for (const std::string& data_home : data_homes) {
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        const std::string folder = tirov::util::app_data_path();
        buffer->samples = {3, -4};
        const record_files::place file = chosen("", "raw");
        const std::string path = folder + "/test.raw";
        EXPECT_EQ(file.path, path);  // the path as named, not as resolved
        EXPECT_EQ(save(file, "raw"), "true " + path) << data_home;
        buffer->samples.clear();
        EXPECT_EQ(load(file), "true " + path) << data_home;
        EXPECT_EQ(buffer->samples, (std::vector<short>{3, -4})) << data_home;
    }
    EXPECT_EQ(tirov_test::read_samples(dir.file("disk/home/.local/share/Dunvik/test.raw")),
              (std::vector<int16_t>{3, -4}));
    EXPECT_EQ(tirov_test::read_samples(dir.file("disk/data/Dunvik/test.raw")),
              (std::vector<int16_t>{3, -4}));

    // Below the linked home: a link in the sandbox folder is not read through...
    setenv("XDG_DATA_HOME", dir.file("home/.local/share").c_str(), 1);
    const std::string folder = tirov::util::app_data_path();
    const std::string secret = dir.file("secret.raw");
    tirov_test::write_file(secret, std::string("\x2a\x00", 2));
    fs::remove(folder + "/test.raw");
    fs::create_symlink(secret, folder + "/test.raw");
    const record_files::place file = chosen("", "raw");
    const std::string& path = file.path;
    buffer->samples = {7};
    EXPECT_EQ(load(file), "false " + load_failed);
    EXPECT_EQ(buffer->samples, (std::vector<short>{7}));
    // ...nor written through: the save replaces the link, the file it named stays.
    EXPECT_EQ(save(file, "raw"), "true " + path);
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(tirov_test::read_file(secret), std::string("\x2a\x00", 2));

    // ...and the sandbox folder as a link elsewhere is refused, whether it leads into the
    // linked home, out of it, or to a folder not there yet.
    struct target_case {
        std::string path;
        bool exists;
    };
    const target_case targets[] = {
        {dir.file("elsewhere"), true},
        {dir.file("disk/home/other"), true},
        {dir.file("not-yet"), false},
    };
    for (const target_case& target : targets) {
        if (target.exists) fs::create_directory(target.path);
        fs::remove_all(folder);
        fs::create_directory_symlink(target.path, folder);
        for (const char* format : {"raw", "wav"}) {
            record_files::place file("untouched");
            std::string refusal;
            EXPECT_FALSE(
                record_files::choose_path("", record_files::record_file(format), file, refusal))
                << target.path << " " << file.path;
            EXPECT_EQ(refusal, refused("sandbox")) << target.path;
        }
        EXPECT_EQ(log.level("sandbox folder " + folder + " is a symbolic link"), "ERROR");
        fs::remove(folder);
        EXPECT_EQ(fs::exists(target.path) && !fs::is_empty(target.path), false) << target.path;
    }
}

// Another process swaps a folder on the way to the sandbox for a symbolic link after the file was
// chosen and before the worker gets to it (the worker writes once the encoding is done): the
// worker meets the file in the folder that was judged or fails, never through the link.
TEST_F(record_files_test, a_sandboxed_file_is_met_only_in_the_folder_that_was_judged) {
    policy(std::string("sandbox"));
    // Where the links lead: folders with the sandbox's own names and a file at its default path.
    const std::string outside = dir.file("outside");
    fs::create_directories(outside + "/Dunvik");
    tirov_test::write_file(outside + "/Dunvik/test.raw", std::string("\x2a\x00", 2));
    tirov_test::write_file(outside + "/test.raw", std::string("\x2a\x00", 2));
    const std::set<std::string> untouched = tree_of(outside);
    const std::string data = dir.file("data");
    const std::string real_dir = fs::canonical(dir.path()).string();  // the folders as judged
    const struct {
        const char* what;
        bool folder_at_choice;  // else the save would make it
        std::string swapped;    // replaced by a link to `outside`
    } swaps[] = {
        {"the sandbox folder", true, app_data},
        {"the sandbox folder the save was to make", false, app_data},
        {"the data folder above it", true, data},
    };
    for (const auto& swap : swaps) {
        SCOPED_TRACE(swap.what);
        fs::remove_all(data);
        fs::create_directories(swap.folder_at_choice ? app_data : data);
        const record_files::place file = chosen("", "raw");
        ASSERT_FALSE(file.folder.empty());
        fs::remove_all(swap.swapped);
        fs::create_directory_symlink(outside, swap.swapped);

        buffer->samples = {7, 8};
        EXPECT_EQ(save(file, "raw"), "false " + save_failed);
        EXPECT_EQ(load(file), "false " + load_failed);
        EXPECT_EQ(buffer->samples, (std::vector<short>{7, 8}));
        EXPECT_EQ(tree_of(outside), untouched);
        const std::string judged = real_dir + swap.swapped.substr(dir.path().size());
        EXPECT_EQ(log.level("save of " + file.path + " failed: cannot reach the folder " + judged +
                            " is a symbolic link, not followed"),
                  "ERROR");
        fs::remove(swap.swapped);
    }
}

// A NUL would end the name the system sees: one file reported, another read or written. Every
// name that is used refuses one: the page's path, a format or a prefix of the default file.
TEST_F(record_files_test, names_holding_nul_are_refused) {
    const std::string nul(1, '\0');
    struct nul_case {
        std::string policy;
        std::string requested;
        std::string format;
        std::string prefix;  // empty: the default one
    };
    const nul_case cases[] = {
        {"sandbox", "", nul, ""},
        {"sandbox", "", "raw" + nul + "/../../x", ""},
        {"sandbox", "", "raw", dir.file("x") + nul + "/../take."},
        {"all", dir.file("a.raw") + nul + ".wav", "wav", ""},
        {"all", "", nul, ""},
        {"all", "", "raw", dir.file("x") + nul + "/../take."},
    };
    for (const nul_case& c : cases) {
        policy(c.policy);
        put("audio.record_file_prefix",
            c.prefix.empty() ? boost::none : boost::optional<std::string>(c.prefix));
        record_files::place file("untouched");
        std::string refusal;
        EXPECT_FALSE(record_files::choose_path(c.requested, record_files::record_file(c.format),
                                               file, refusal))
            << c.policy << " " << file.path;
        EXPECT_EQ(refusal, refused(c.policy));
    }
    EXPECT_EQ(tree_of(dir.path()), (std::set<std::string>{"data"}));
    // The log shows the NUL, and what follows it.
    EXPECT_EQ(log.level("\"" + dir.file("a.raw") + "\\0.wav\" holds a NUL, which no file name can"),
              "ERROR");
}

// The sandbox ignores the page's path: a NUL in it changes nothing, and the default file is
// written and read.
TEST_F(record_files_test, sandbox_ignores_a_page_path_holding_nul) {
    policy(std::string("sandbox"));
    const std::string hostile = dir.file("victim") + std::string(1, '\0') + "/../a.raw";
    const record_files::place file = chosen(hostile, "raw");
    EXPECT_EQ(file.path, app_data + "/test.raw");
    EXPECT_EQ(save(file, "raw"), "true " + app_data + "/test.raw");
    EXPECT_EQ(load(chosen(hostile, "raw")), "true " + app_data + "/test.raw");
    EXPECT_EQ(buffer->samples, ramp(1000));

    const recording_function::ptr complete = recording_function::make();
    record_files::save_records(state, {{1, hostile, "raw"}}, complete);
    const PF::VariantList report = only_report(complete);
    ASSERT_EQ(report.size(), 2u);
    EXPECT_TRUE(report[0].cast<bool>());
    EXPECT_EQ(item_text(report[1].cast<PF::VariantList>().at(0)),
              "1 true " + app_data + "/test.1raw");
    EXPECT_EQ(tree_of(dir.path()),
              (std::set<std::string>{"data", "data/Dunvik", "data/Dunvik/test.raw",
                                     "data/Dunvik/test.1raw"}));
}

TEST_F(record_files_test, several_records_report_each_item) {
    policy(std::string("all"));
    const recording_function::ptr complete = recording_function::make();
    record_files::save_records(state,
                               {
                                   {3, "", "wav"},
                                   {1, dir.file("outer/inner/x.raw"), "raw"},
                                   {1, "", "raw"},
                                   {50, "", "raw"},  // past max_buffer_count
                                   {0, "", "nope"},  // no such encoder
                                   {0, "takes/zero.raw", "raw"},
                               },
                               complete);
    const PF::VariantList report = only_report(complete);
    ASSERT_EQ(report.size(), 2u);
    EXPECT_FALSE(report[0].cast<bool>());
    std::vector<std::string> items;
    for (const PF::variant& item : report[1].cast<PF::VariantList>())
        items.push_back(item_text(item));
    EXPECT_EQ(items, (std::vector<std::string>{
                         "3 true " + app_data + "/test.3wav",
                         "1 false " + save_failed,
                         "1 true " + app_data + "/test.1raw",
                         "50 false " + save_failed,
                         "0 false " + save_failed,
                         "0 true " + cwd + "/takes/zero.raw",
                     }));
    EXPECT_EQ(state->get_buffer_count(), 4u);  // grown for index 3, not for 50
    EXPECT_EQ(tree_of(app_data), (std::set<std::string>{"test.3wav", "test.1raw"}));
}

TEST_F(record_files_test, several_records_under_each_policy) {
    struct several_case {
        boost::optional<std::string> value;
        bool all_succeeded;
        std::vector<std::string> items;
    };
    const several_case cases[] = {
        {std::string("sandbox"),
         true,
         {"0 true " + app_data + "/test.0raw", "1 true " + app_data + "/test.1raw"}},
        {boost::none, false, {"0 false " + refused(""), "1 false " + refused("")}},
        {std::string("Sandbox"),
         false,
         {"0 false " + refused("Sandbox"), "1 false " + refused("Sandbox")}},
    };
    for (const several_case& c : cases) {
        policy(c.value);
        fs::remove_all(app_data);
        const recording_function::ptr complete = recording_function::make();
        record_files::save_records(state, {{0, dir.file("given.raw"), "raw"}, {1, "", "raw"}},
                                   complete);
        const PF::VariantList report = only_report(complete);
        ASSERT_EQ(report.size(), 2u);
        EXPECT_EQ(report[0].cast<bool>(), c.all_succeeded);
        std::vector<std::string> items;
        for (const PF::variant& item : report[1].cast<PF::VariantList>())
            items.push_back(item_text(item));
        EXPECT_EQ(items, c.items) << (c.value ? *c.value : "<none>");
        EXPECT_FALSE(fs::exists(dir.file("given.raw")));
    }

    // No items: [true, []]. No callback: the items are still saved.
    policy(std::string("all"));
    const recording_function::ptr complete = recording_function::make();
    record_files::save_records(state, {}, complete);
    const PF::VariantList report = only_report(complete);
    ASSERT_EQ(report.size(), 2u);
    EXPECT_TRUE(report[0].cast<bool>());
    EXPECT_TRUE(report[1].cast<PF::VariantList>().empty());
    record_files::save_records(state, {{0, dir.file("quiet.raw"), "raw"}}, tirov::function::ptr());
    EXPECT_TRUE(fs::exists(dir.file("quiet.raw")));
}

}  // namespace

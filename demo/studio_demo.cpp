/*
 * Takes the studio through one complete session: record a sentence, play it back, save it in
 * several encodings, upload it and have it assessed. The steps share one recording buffer, so
 * record must come first. Each one launches an operation with callbacks that print through the
 * main loop, then blocks in wait, which runs that loop until the completion has arrived. A failure
 * or a timeout is thrown from wait and ends the session, skipping the steps that are left.
 */
#include "demo/studio_demo.h"

#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "PluginAuto/log4cplus/Log.h"
#include "core/common/any_map.h"
#include "core/settings/settings.h"
#include "core/studio/audio_session.h"
#include "core/util/path_util.h"
#include "demo/stderr_capture.h"

namespace tirov_demo {

namespace fs = boost::filesystem;
using tirov::audio::studio;

namespace {

// The one buffer that record fills and that play, save, upload and recognize read.
const std::size_t buffer_index = 0;
const char* const sentence = "Please record this short sentence now.";
const char* const upload_format = "wav";

// Every encoding the studio writes, with the file it is saved to.
struct encoding {
    const char* format;
    const char* file;
};
const encoding encodings[] = {
    {"raw", "recording.raw"}, {"wav", "recording.wav"},   {"wav_dvi_adpcm", "recording-adpcm.wav"},
    {"spx", "recording.spx"}, {"opus", "recording.opus"}, {"mp3", "recording.mp3"},
};

// Only a list that starts with a boolean true counts; an empty list or a leading number 1 is a
// failure.
bool succeeded(const PF::VariantList& list) {
    return !list.empty() && list[0].is_of_type<bool>() && list[0].cast<bool>();
}

// The message of a [false, message, ...] list.
std::string message_of(const PF::VariantList& list) {
    if (list.size() > 1 && list[1].is_of_type<std::string>()) return list[1].cast<std::string>();
    return printing_function::describe(list);
}

// The demo's own server is on this machine: never reach it through a proxy.
void bypass_proxy_for_loopback() {
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const char* current = std::getenv(name);
        const std::string value =
            current && *current ? std::string(current) + ",127.0.0.1" : std::string("127.0.0.1");
        setenv(name, value.c_str(), 1);
    }
}

}  // namespace

studio_demo::studio_demo(const demo_options& options, std::ostream& out)
    : m_options(options), m_terminal(out), m_loop(main_loop::make()) {}

studio_demo::~studio_demo() = default;

void studio_demo::run() {
    fs::create_directories(m_options.out_folder);
    // canonical needs an existing path, hence the create_directories before it. The absolute
    // result is what the later steps build their file names from.
    m_out_folder = fs::canonical(m_options.out_folder).string();
    m_terminal.line("output folder: " + m_out_folder);
    // Comes before the audio session is created, so that the file devices, when used, are already
    // set up as audio starts.
    choose_input();

    // The configuration beside the executable: file policy "all", the log in a file.
    tirov::settings& settings = tirov::settings::instance();
    PF::Log::initLogging();
    const std::string library_messages = tirov::util::dynlib_dir_sibling_path("audio-system.log");
    m_terminal.line("log: " + settings.get_log_file() +
                    ", audio library messages: " + library_messages);
    std::unique_ptr<tirov::audio::audio_session> audio;
    {
        // Covers only the creation of the session; standard error is back in place for the steps
        // that follow.
        const stderr_capture quiet(library_messages);
        audio.reset(new tirov::audio::audio_session);
    }
    {
        // The inner block ends the studio's life before audio->end() closes the devices.
        studio s;
        m_terminal.line("studio version " + s.get_version());
        run_steps(s);
    }
    audio->end();  // closes the devices: the played file is complete
    show_played();
    m_terminal.line("done");
}

void studio_demo::choose_input() {
    // The sample is used when there is no card or when the option asks for it. With a real input
    // m_devices stays null, which show_played takes as a sign that there is no playback file.
    const bool card = tirov::platform::alsa_file_devices::sound_card_present();
    if (card && !m_options.sample) {
        m_terminal.line("input: the default input device; speak when the level bar shows");
        return;
    }
    const std::string sample = tirov::util::dynlib_dir_sibling_path("speech16.raw");
    m_devices.reset(new tirov::platform::alsa_file_devices(m_out_folder, sample));
    m_terminal.line(std::string("input: the bundled speech sample (") +
                    (card ? "--sample" : "no sound card found") + "), " + sample +
                    ", through an ALSA capture device; playback goes to " +
                    m_devices->played_path());
}

void studio_demo::run_steps(studio& s) {
    show_devices(s);
    record(s);
    show_record_info(s);
    play(s);
    save(s);
    upload(s);
    recognize(s);
}

void studio_demo::show_devices(const studio& s) {
    std::string input = "none";
    std::string output = "none";
    for (const PF::variant& item : s.get_devices()) {
        const PF::VariantMap device = item.cast<PF::VariantMap>();
        const std::string name = printing_function::describe(device.at("name"));
        // The mere presence of the key marks the chosen device; its value is not looked at. If no
        // device has the key, "none" stays.
        if (device.count("choosed_input")) input = name;
        if (device.count("choosed_output")) output = name;
    }
    m_terminal.line("devices chosen: input " + input + ", output " + output);
}

void studio_demo::record(studio& s) {
    m_terminal.line("\n== record: the detector ends the recording after 1 s of silence");
    tirov::common::any_map options;
    options["vad_gap"] = 1.0;   // seconds of silence after speech
    options["vad_wait"] = 5.0;  // seconds to wait for speech at all
    options["vad_max"] = 10.0;  // longest recording
    options["vad_statistic"] = true;
    options["vad_clip"] = true;  // keep only the speech
    const printing_function::ptr level = callback("level", printing_function::level);
    const printing_function::ptr complete = callback("record ->", printing_function::outcome);
    s.threaded_start_record(buffer_index, complete, level, options);
    wait(complete, "recording", std::chrono::seconds(30));
    // Read after the wait: the loop runs tasks in order, so level reports queued before the
    // completion have been counted by now.
    m_level_reports = level->calls();
}

void studio_demo::show_record_info(studio& s) {
    const std::map<std::string, std::string> info = s.get_record_info(buffer_index);
    const double rate = s.get_sample_rate();
    // Takes each level report as one block of audio: 100 reports of 1024 frames at 16000 Hz make
    // 6.4 s. This is the length before trimming, while count and time below describe what was
    // kept.
    const double captured = m_level_reports * s.get_frames_per_buffer() / rate;
    m_terminal.line("detector statistics: \"" + info.at("vad_statistics") +
                    "\"  (seconds: _t| speech starts, |t_ a pause starts, t| speech resumes)");
    m_terminal.line((boost::format("captured %1% blocks (%2$.2f s), trimmed to the speech: %3% "
                                   "samples, %4% s at %5% Hz") %
                     m_level_reports % captured % info.at("count") % info.at("time") %
                     info.at("sample_rate"))
                        .str());
}

void studio_demo::play(studio& s) {
    m_terminal.line("\n== play back");
    const printing_function::ptr level = callback("level", printing_function::level);
    const printing_function::ptr complete = callback("playback ->", printing_function::outcome);
    s.threaded_playback(buffer_index, complete, level, tirov::common::any_map());
    wait(complete, "playback", std::chrono::seconds(30));
}

void studio_demo::save(studio& s) {
    m_terminal.line("\n== save in every encoding");
    std::vector<studio::threaded_save_record_param> items;
    for (const encoding& e : encodings)
        items.push_back({buffer_index, m_out_folder + "/" + e.file, e.format});
    const printing_function::ptr complete = callback("save ->", printing_function::outcome);
    s.threaded_save_records(items, complete);
    wait(complete, "saving", std::chrono::seconds(30));
    // Runs only after a successful save. file_size throws for a missing file, so an encoding that
    // left no file behind also ends the demo.
    for (const encoding& e : encodings) {
        const std::string path = m_out_folder + "/" + e.file;
        m_terminal.line(
            (boost::format("  %-14s %-20s %8d bytes") % e.format % e.file % fs::file_size(path))
                .str());
    }
}

void studio_demo::upload(studio& s) {
    // server_url starts the local server on first use, so with both addresses given on the command
    // line none is started.
    const std::string url =
        m_options.upload_url.empty() ? server_url("/upload") : m_options.upload_url;
    // The task is numbered by the studio; the upload owns it from the launch on.
    studio::task* task = s.generate_task(-1);
    // The id is read before the launch, since the task belongs to the upload afterwards.
    m_terminal.line(
        (boost::format("\n== upload as \"%1%\" to %2% (task %3%)") % upload_format % url % task->id)
            .str());
    const printing_function::ptr progress = callback("progress", printing_function::progress);
    const printing_function::ptr complete = callback("upload ->", printing_function::outcome);
    s.threaded_post_record(buffer_index, upload_format, url, "", complete, progress, task);
    // Ten seconds more than the studio's own limit, for example 70 for 60, so that a timeout there
    // can still arrive as a failure with its message before this wait gives up.
    wait(complete, "upload", std::chrono::seconds(s.get_upload_timeout() + 10));
}

void studio_demo::recognize(studio& s) {
    const std::string url =
        m_options.recognition_url.empty() ? server_url("/1/assess.wav") : m_options.recognition_url;
    // A task of its own: the one from upload was handed over and must not be used again. The same
    // ownership rule holds here, so the id is printed before the launch.
    studio::task* task = s.generate_task(-1);
    m_terminal.line(
        (boost::format("\n== recognition of \"%1%\" at %2% (task %3%)") % sentence % url % task->id)
            .str());
    const printing_function::ptr progress = callback("progress", printing_function::progress);
    const printing_function::ptr complete = callback("recognition ->", printing_function::outcome);
    s.threaded_recognize_record(buffer_index, sentence, url, "", complete, progress, task);
    wait(complete, "recognition", std::chrono::seconds(s.get_upload_timeout() + 10));
}

void studio_demo::show_played() {
    if (!m_devices) return;
    boost::system::error_code error;
    // With the error_code form a missing file is no exception; the line is just left out.
    const auto size = fs::file_size(m_devices->played_path(), error);
    if (!error)
        m_terminal.line(
            (boost::format("\nplayed back into %1%: %2% bytes") % m_devices->played_path() % size)
                .str());
}

printing_function::ptr studio_demo::callback(const std::string& label,
                                             printing_function::style how) {
    return printing_function::make(m_loop, m_terminal, label, how);
}

// Runs the main loop, and with it the printing of all callbacks, until `complete` has its result.
// Returns the list of a successful operation; throws std::runtime_error when the limit passes or
// the list does not begin with true.
PF::VariantList studio_demo::wait(const printing_function::ptr& complete, const std::string& what,
                                  std::chrono::seconds limit) {
    const bool arrived = m_loop->run_until([&complete] { return complete->called(); }, limit);
    // Done before either throw, so the live level line is finished on failure as well.
    m_terminal.end_live();
    if (!arrived)
        throw std::runtime_error(
            (boost::format("%1%: no answer within %2% s") % what % limit.count()).str());
    if (!succeeded(complete->result()))
        throw std::runtime_error(what + " failed: " + message_of(complete->result()));
    return complete->result();
}

std::string studio_demo::server_url(const std::string& path) {
    // Created once and kept for later calls, so upload and recognition share a server and port.
    // The proxy exception is set first, ahead of any request to the address returned here.
    if (!m_server) {
        bypass_proxy_for_loopback();
        m_server.reset(new loopback_server);
        m_terminal.line("local server listening at " + m_server->url(""));
    }
    return m_server->url(path);
}

}  // namespace tirov_demo

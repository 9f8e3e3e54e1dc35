#include <gtest/gtest.h>

#include <atomic>
#include <boost/chrono.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/regex.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "core/settings/settings.h"
#include "core/studio/audio_start.h"
#include "core/studio/audio_worker.h"
#include "core/studio/device_chooser.h"
#include "core/studio/studio.h"
#include "core/studio/wake_signal.h"
#include "core/studio/worker_registry.h"
#include "scripted_audio.h"
#include "support/log_capture.h"
#include "support/recording_function.h"
#include "support/wait_until.h"

using tirov::audio::audio_buffer;
using tirov::audio::audio_worker;
using tirov::audio::worker_registry;
using tirov::audio::studio;
using tirov_test::recording_function;
using tirov_test::scripted_audio;
using tirov_test::wait_until;

// Faults of the audio system that the test devices cannot produce, played by a scripted audio
// system: devices that fail to open or start, a failing device choice, streams that end late or
// never.

namespace {

typedef boost::chrono::milliseconds ms;

std::string text_of(const std::string& code) {
    return tirov::settings::instance().i18n(code);
}

std::string action_failed(const char* why) {
    return tirov::settings::instance().i18n("AUDIO_ACTION_FAILED", std::string(why));
}

std::string pointer_text(const void* p) {
    return (boost::format("%1%") % p).str();
}

class studio_faults : public ::testing::Test {
protected:
    studio_faults() { s->state()->set_audio(audio); }

    ~studio_faults() override {
        // No worker may outlive the test: end every stream and wait for the workers.
        for (const scripted_audio::state_ptr& stream : audio->streams()) stream->finish();
        s.reset();
        EXPECT_TRUE(worker_registry::shut_down(boost::chrono::seconds(10)));
        worker_registry::start_up();
    }

    enum action { record, playback };

    void launch(action a, const recording_function::ptr& done) {
        if (a == record)
            s->threaded_start_record(0, done, level, options);
        else
            s->threaded_playback(0, done, level, options);
    }

    bool buffer_has_status(tirov::audio::audio_buffer_status status) {
        return wait_until([this, status] { return buffer->status == status; });
    }

    // The worker's start of its stream has returned: the stream runs. (The buffer's status
    // changes before: a stop or the studio's going meanwhile ends the action as it starts.)
    bool stream_started(action a) {
        const std::string line = std::string(a == record ? "audio record " : "audio playback ") +
                                 pointer_text(buffer.get()) + " started";
        return wait_until([this, line] { return log.count(line) > 0; });
    }

    // A new studio on a new scripted audio system; its buffer 0 holds 100 samples.
    audio_buffer::ptr renew_studio() {
        audio = boost::make_shared<scripted_audio>();
        s.reset(new studio);
        s->state()->set_audio(audio);
        const audio_buffer::ptr b = s->get_buffer(0);
        b->samples.assign(100, 7);
        return b;
    }

    // No action holds the buffer any more: a stop finds it idle at once.
    void expect_buffer_free() {
        const recording_function::ptr stopped = recording_function::make();
        s->threaded_stop(0, stopped);
        ASSERT_TRUE(stopped->wait_for_calls());
        EXPECT_EQ(stopped->calls()[0],
                  (PF::VariantList{false, text_of("AUDIO_BUFFER_ALREADY_STOPPED")}));
    }

    tirov_test::log_capture log{PF::Log::LogLevel_Trace};
    scripted_audio::ptr audio = boost::make_shared<scripted_audio>();
    std::unique_ptr<studio> s{new studio};
    const audio_buffer::ptr buffer = s->get_buffer(0);
    const recording_function::ptr complete = recording_function::make();
    const recording_function::ptr level = recording_function::make();
    tirov::common::any_map options;
};

// Opening and starting a stream may take long; the worker does both without the buffer's lock,
// so the page's calls that read the buffer on the browser's main thread never wait for the
// device.
TEST_F(studio_faults, a_device_that_is_slow_to_open_or_to_start_never_holds_the_buffer) {
    for (const bool slow_start : {false, true}) {
        SCOPED_TRACE(slow_start ? "slow start" : "slow open");
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> waiting{false};
        const auto wait_for_release = [&waiting, released] {
            waiting = true;
            released.wait();
        };
        audio->on_open = [slow_start, wait_for_release] {
            if (!slow_start) wait_for_release();
            return 0;
        };
        audio->on_start = [slow_start, wait_for_release] {
            if (slow_start) wait_for_release();
        };
        const recording_function::ptr done = recording_function::make();
        launch(record, done);
        ASSERT_TRUE(wait_until([&waiting] { return waiting.load(); }));
        auto info = std::async(std::launch::async, [this] { return s->get_record_info(0); });
        EXPECT_EQ(info.wait_for(std::chrono::seconds(2)), std::future_status::ready);
        release.set_value();
        EXPECT_EQ(info.get().at("count"), "0");
        ASSERT_TRUE(buffer_has_status(tirov::audio::status_recording));
        audio->streams().back()->finish();
        ASSERT_TRUE(done->wait_for_calls());
        EXPECT_TRUE(done->calls().at(0).at(0).cast<bool>());
        ASSERT_TRUE(buffer_has_status(tirov::audio::status_idle));
    }
}

// A call into the audio library held there until the test lets it go, or the object goes (at the
// latest after a minute, so that no worker outlives a failing test for long). The call's thread
// shares the flags: it may look at them after the test.
class held_call {
public:
    held_call() = default;
    ~held_call() { release(); }
    held_call(const held_call&) = delete;
    held_call& operator=(const held_call&) = delete;

    // The scripted device holds its open, its start or its close.
    void in_open(scripted_audio& device) const {
        const std::function<void()> hold = hook();
        device.on_open = [hold] {
            hold();
            return 0;
        };
    }
    void in_start(scripted_audio& device) const { device.on_start = hook(); }
    void in_close(scripted_audio& device) const { device.on_close = hook(); }
    // What the scripted device runs inside the call.
    std::function<void()> hook() const {
        const auto entered = m_entered;
        const auto released = m_released;
        return [entered, released] {
            *entered = true;
            wait_until([released] { return released->load(); }, ms(60000));
        };
    }
    bool wait_entered() const {
        const auto entered = m_entered;
        return wait_until([entered] { return entered->load(); });
    }
    void release() { *m_released = true; }

private:
    std::shared_ptr<std::atomic<bool>> m_entered = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> m_released = std::make_shared<std::atomic<bool>>(false);
};

// Limits short enough for a test, and still far longer than a scripted call that returns takes.
const tirov::audio::device_limits short_limits = {ms(300), ms(300), ms(300)};

// Opening, starting and closing a stream run on calls of their own: one that does not return
// in time (or whose stream's audio thread failed the start) is given up, and the action answers
// at once; a stop finds the buffer free. When the call returns at last, its own thread ends the
// stream's life, and the stream given up while it started no longer touches the buffer.
TEST_F(studio_faults, an_action_answers_when_a_device_call_does_not_return) {
    enum held { opening, starting, starting_failed, closing };
    struct held_case {
        const char* what;
        action which;
        held where;
        const char* code;  // the failure's message; none: the action's own outcome
    };
    const held_case cases[] = {
        {"open (record)", record, opening, "AUDIO_INPUT_DEVICE_NOT_ANSWERING"},
        {"open (playback)", playback, opening, "AUDIO_OUTPUT_DEVICE_NOT_ANSWERING"},
        {"start (record)", record, starting, "AUDIO_INPUT_DEVICE_NOT_ANSWERING"},
        {"start (playback)", playback, starting, "AUDIO_OUTPUT_DEVICE_NOT_ANSWERING"},
        {"failed start (record)", record, starting_failed, "AUDIO_OPEN_INPUT_DEVICE_FAILURE"},
        {"failed start (playback)", playback, starting_failed, "AUDIO_OPEN_OUTPUT_DEVICE_FAILURE"},
        {"close (record)", record, closing, nullptr},
        {"close (playback)", playback, closing, nullptr},
    };
    for (const held_case& c : cases) {
        SCOPED_TRACE(c.what);
        const audio_buffer::ptr b = renew_studio();
        s->state()->set_limits(short_limits);
        held_call call;
        if (c.where == opening) {
            call.in_open(*audio);
        } else if (c.where == starting) {
            call.in_start(*audio);
        } else if (c.where == starting_failed) {
            scripted_audio* const device = audio.get();
            const std::function<void()> hold = call.hook();
            audio->on_start = [device, hold] {
                device->streams().back()->fail();  // its audio thread has ended
                hold();
            };
        } else {
            call.in_close(*audio);
        }
        const recording_function::ptr done = recording_function::make();
        launch(c.which, done);
        if (c.where == closing) {
            ASSERT_TRUE(wait_until([&] { return audio->stream_count() == 1; }));
            ASSERT_TRUE(wait_until([&] { return audio->streams()[0]->started.load(); }));
            audio->streams()[0]->finish();
        }

        ASSERT_TRUE(done->wait_for_calls(1, ms(5000)));
        if (c.code) {
            EXPECT_EQ(done->calls()[0], (PF::VariantList{false, text_of(c.code)}));
            EXPECT_EQ(b->samples.size(), c.where == opening || c.which == playback ? 100u : 0u);
            EXPECT_FALSE(b->get_volumn_callback());
        } else {
            EXPECT_TRUE(done->calls()[0][0].cast<bool>());
        }
        EXPECT_TRUE(call.wait_entered());
        EXPECT_EQ(b->status, tirov::audio::status_idle);
        expect_buffer_free();
        // The call still runs on its thread, which the module's shut-down would wait for.
        EXPECT_TRUE(wait_until([] { return worker_registry::count() == 1; }));
        const std::vector<scripted_audio::state_ptr> streams = audio->streams();
        if (c.where != opening) {
            ASSERT_EQ(streams.size(), 1u);
            EXPECT_TRUE(streams[0]->detached);
            EXPECT_FALSE(streams[0]->closed);
        }

        call.release();
        EXPECT_TRUE(wait_until([] { return worker_registry::count() == 0; }));
        ASSERT_EQ(audio->stream_count(), 1u);  // an open given up still opens its stream
        EXPECT_TRUE(audio->streams()[0]->closed);
        EXPECT_EQ(done->calls().size(), 1u);
    }
}

// A stop of a buffer whose open or start has not returned answers at once: the action ends as
// a stop at its stream's first block would have ended it, and the stream, once the call returns,
// is closed on the call's thread.
TEST_F(studio_faults, a_stop_answers_while_a_device_call_has_not_returned) {
    enum held { opening, starting };
    struct held_case {
        const char* what;
        action which;
        held where;
    };
    const held_case cases[] = {
        {"open (record)", record, opening},
        {"open (playback)", playback, opening},
        {"start (record)", record, starting},
        {"start (playback)", playback, starting},
    };
    for (const held_case& c : cases) {
        SCOPED_TRACE(c.what);
        const audio_buffer::ptr b = renew_studio();
        held_call call;
        if (c.where == opening)
            call.in_open(*audio);
        else
            call.in_start(*audio);
        const recording_function::ptr done = recording_function::make();
        launch(c.which, done);
        ASSERT_TRUE(call.wait_entered());

        const recording_function::ptr stopped = recording_function::make();
        s->threaded_stop(0, stopped);
        ASSERT_TRUE(stopped->wait_for_calls(1, ms(5000)));
        EXPECT_EQ(stopped->calls()[0], PF::VariantList{true});
        ASSERT_TRUE(done->wait_for_calls(1, ms(5000)));
        const PF::VariantList stopped_outcome =
            c.which == record ? PF::VariantList{true, b->get_vad_statistics()}
                              : PF::VariantList{true};
        EXPECT_EQ(done->calls()[0], stopped_outcome);
        EXPECT_EQ(b->samples.size(), c.which == record ? 0u : 100u);
        EXPECT_EQ(b->status, tirov::audio::status_idle);
        expect_buffer_free();
        if (c.where == starting) {
            ASSERT_EQ(audio->stream_count(), 1u);
            EXPECT_TRUE(audio->streams()[0]->detached);
        }

        call.release();
        EXPECT_TRUE(wait_until([] { return worker_registry::count() == 0; }));
        ASSERT_EQ(audio->stream_count(), 1u);
        EXPECT_TRUE(audio->streams()[0]->closed);
        EXPECT_EQ(done->calls().size(), 1u);
        EXPECT_EQ(stopped->calls().size(), 1u);
    }
}

// The module's start of the audio system, still listing the devices until the test lets it end
// (or the object goes).
class listing_under_way {
public:
    listing_under_way() {
        tirov::audio::audio_start::begin(
            [this] { tirov::audio::wake_signal::wait([this] { return m_released.load(); }); });
    }
    ~listing_under_way() {
        release();
        EXPECT_TRUE(
            tirov::audio::audio_start::wait(boost::chrono::steady_clock::now() + ms(10000)));
    }
    void release() {
        m_released = true;
        tirov::audio::wake_signal::raise();
    }

private:
    std::atomic<bool> m_released{false};
};

// PortAudio's start may still be listing the devices when a page asks for a recording or a
// playback: the worker waits for the list and opens nothing meanwhile. It gives up when the
// studio goes or the module shuts down, and fails as a device that does not answer once the
// open limit has passed; a stop launched after it ends it there, without waiting for the list:
// it then ends as a stop at its first block would have ended it.
TEST_F(studio_faults, an_action_waits_on_its_worker_for_the_device_list) {
    enum ending { listed, studio_goes, shut_down, stopped, never_listed };
    struct waiting_case {
        const char* what;
        action which;
        ending end;
    };
    const waiting_case cases[] = {
        {"listed (record)", record, listed},
        {"listed (playback)", playback, listed},
        {"the studio goes", record, studio_goes},
        {"shut-down", playback, shut_down},
        {"a stop (record)", record, stopped},
        {"a stop (playback)", playback, stopped},
        {"no list within the open limit (record)", record, never_listed},
        {"no list within the open limit (playback)", playback, never_listed},
    };
    for (const waiting_case& c : cases) {
        SCOPED_TRACE(c.what);
        s.reset(new studio);
        s->state()->set_audio(audio);
        if (c.end == never_listed) s->state()->set_limits({ms(2000), ms(2000), ms(2000)});
        const audio_buffer::ptr b = s->get_buffer(0);
        b->samples.assign(100, 7);
        listing_under_way listing;
        const recording_function::ptr done = recording_function::make();
        launch(c.which, done);
        EXPECT_FALSE(done->wait_for_calls(1, ms(300)));
        EXPECT_EQ(audio->stream_count(), 0u);
        EXPECT_EQ(s->get_record_info(0).at("status"), "0");  // the buffer is not held

        if (c.end == listed) {
            listing.release();
            ASSERT_TRUE(wait_until([this] { return audio->stream_count() == 1; }));
            audio->streams().back()->finish();
            ASSERT_TRUE(done->wait_for_calls());
            EXPECT_TRUE(done->calls()[0][0].cast<bool>());
        } else if (c.end == stopped) {
            const recording_function::ptr stop = recording_function::make();
            s->threaded_stop(0, stop);
            ASSERT_TRUE(stop->wait_for_calls(1, ms(5000)));
            EXPECT_EQ(stop->calls()[0], PF::VariantList{true});
            ASSERT_TRUE(done->wait_for_calls());
            const PF::VariantList stopped_outcome =
                c.which == record ? PF::VariantList{true, b->get_vad_statistics()}
                                  : PF::VariantList{true};
            EXPECT_EQ(done->calls()[0], stopped_outcome);
            // Nothing recorded; a playback leaves the samples alone.
            EXPECT_EQ(b->samples.size(), c.which == record ? 0u : 100u);
            EXPECT_FALSE(b->get_volumn_callback());
            expect_buffer_free();
            EXPECT_EQ(stop->calls().size(), 1u);
        } else if (c.end == never_listed) {
            ASSERT_TRUE(done->wait_for_calls());
            EXPECT_EQ(done->calls()[0],
                      (PF::VariantList{false, text_of(c.which == record
                                                          ? "AUDIO_INPUT_DEVICE_NOT_ANSWERING"
                                                          : "AUDIO_OUTPUT_DEVICE_NOT_ANSWERING")}));
            EXPECT_EQ(b->samples.size(), 100u);
            expect_buffer_free();
        } else {
            if (c.end == studio_goes)
                s.reset();
            else
                worker_registry::request_stop();
            ASSERT_TRUE(done->wait_for_calls());
            EXPECT_EQ(done->calls()[0],
                      (PF::VariantList{false, text_of("AUDIO_ACTION_CANCELLED")}));
        }
        EXPECT_EQ(audio->stream_count(), c.end == listed ? 1u : 0u);
        listing.release();
        EXPECT_TRUE(wait_until([] { return worker_registry::count() == 0; }));
        EXPECT_EQ(done->calls().size(), 1u);
        worker_registry::start_up();
        audio = boost::make_shared<scripted_audio>();
    }
}

TEST_F(studio_faults, failures_before_the_stream_runs_report_the_direction_s_text) {
    struct failure_case {
        const char* what;
        action which;
        std::function<void(scripted_audio&)> script;
        const char* code;
        bool opened;  // whether a stream was opened (and must be closed again)
    };
    const failure_case cases[] = {
        {"open refused", record, [](scripted_audio& a) { a.open_fails = true; },
         "AUDIO_OPEN_INPUT_DEVICE_FAILURE", false},
        {"open refused", playback, [](scripted_audio& a) { a.open_fails = true; },
         "AUDIO_OPEN_OUTPUT_DEVICE_FAILURE", false},
        {"start refused", record, [](scripted_audio& a) { a.start_fails = true; },
         "AUDIO_OPEN_INPUT_DEVICE_FAILURE", true},
        {"start refused", playback, [](scripted_audio& a) { a.start_fails = true; },
         "AUDIO_OPEN_OUTPUT_DEVICE_FAILURE", true},
        {"negative device index", record, [](scripted_audio& a) { a.device = -1; },
         "AUDIO_INVALID_INPUT_DEVICE", false},
        {"negative device index", playback, [](scripted_audio& a) { a.device = -3; },
         "AUDIO_INVALID_OUTPUT_DEVICE", false},
        {"no device of the direction", record,
         [](scripted_audio& a) { a.choose = [] { return std::make_pair(-1, 0); }; },
         "AUDIO_NO_INPUT_DEVICE", false},
        {"no device of the direction", playback,
         [](scripted_audio& a) { a.choose = [] { return std::make_pair(0, -1); }; },
         "AUDIO_NO_OUTPUT_DEVICE", false},
    };
    for (const failure_case& c : cases) {
        const std::string name =
            std::string(c.what) + (c.which == record ? " (record)" : " (playback)");
        const scripted_audio::ptr scripted = boost::make_shared<scripted_audio>();
        c.script(*scripted);
        s->state()->set_audio(scripted);
        const recording_function::ptr done = recording_function::make();

        launch(c.which, done);
        ASSERT_TRUE(done->wait_for_calls()) << name;
        EXPECT_EQ(done->calls()[0], (PF::VariantList{false, text_of(c.code)})) << name;
        EXPECT_EQ(buffer->status, tirov::audio::status_idle) << name;
        EXPECT_FALSE(buffer->get_volumn_callback()) << name;
        EXPECT_EQ(scripted->stream_count(), c.opened ? 1u : 0u) << name;
        if (c.opened) {
            EXPECT_TRUE(scripted->streams()[0]->closed) << name;
        }
        expect_buffer_free();
        EXPECT_EQ(done->calls().size(), 1u) << name;
    }
}

TEST_F(studio_faults, a_failing_device_choice_is_reported_and_the_next_action_runs) {
    // What the configured chooser throws for a black-list pattern that does not compile.
    std::string what;
    try {
        const tirov::audio::device_chooser chooser({"("}, {""});
    } catch (const boost::regex_error& e) {
        what = e.what();
    }
    ASSERT_FALSE(what.empty());
    audio->choose = [] {
        const tirov::audio::device_chooser chooser({"("}, {""});
        return std::make_pair(0, 0);
    };

    for (action a : {record, playback}) {
        const recording_function::ptr done = recording_function::make();
        launch(a, done);
        ASSERT_TRUE(done->wait_for_calls()) << a;
        const PF::VariantList outcome = done->calls()[0];
        ASSERT_EQ(outcome.size(), 2u) << a;
        EXPECT_FALSE(outcome[0].cast<bool>()) << a;
        EXPECT_NE(outcome[1].cast<std::string>().find(what), std::string::npos)
            << outcome[1].cast<std::string>();
        EXPECT_EQ(buffer->status, tirov::audio::status_idle);
        EXPECT_EQ(audio->stream_count(), 0u);
        // Fails now: the worker's catch-all path leaves the level callback installed, unlike
        // its other failure paths (reported to the lead).
        EXPECT_FALSE(buffer->get_volumn_callback()) << a;
        expect_buffer_free();
    }

    audio->choose = [] { return std::make_pair(0, 0); };
    launch(record, complete);
    ASSERT_TRUE(buffer_has_status(tirov::audio::status_recording));
    const recording_function::ptr stopped = recording_function::make();
    s->threaded_stop(0, stopped);
    ASSERT_TRUE(stopped->wait_for_calls());
    EXPECT_EQ(stopped->calls()[0], PF::VariantList{true});
    ASSERT_TRUE(complete->wait_for_calls());
    EXPECT_TRUE(complete->calls()[0][0].cast<bool>());
}

TEST_F(studio_faults, destroying_the_studio_gives_up_on_a_stream_that_never_ends) {
    audio->next_kind = scripted_audio::never_ends;
    launch(record, complete);
    ASSERT_TRUE(stream_started(record));

    const boost::chrono::steady_clock::time_point destroyed = boost::chrono::steady_clock::now();
    s.reset();
    ASSERT_TRUE(complete->wait_for_calls(1, audio_worker::stop_grace + ms(10000)));
    EXPECT_GE(boost::chrono::steady_clock::now() - destroyed, audio_worker::stop_grace);
    ASSERT_TRUE(wait_until([] { return worker_registry::count() == 0; }));

    ASSERT_EQ(complete->calls().size(), 1u);  // once
    EXPECT_EQ(complete->calls()[0],
              (PF::VariantList{
                  false, action_failed("the input device did not stop the recording when asked")}));
    EXPECT_TRUE(audio->streams()[0]->closed);
    EXPECT_FALSE(audio->streams()[0]->finished());  // it really did not end
    EXPECT_EQ(buffer->status, tirov::audio::status_idle);
    EXPECT_EQ(log.level("audio " + pointer_text(buffer.get()) + " did not stop; closing it"),
              "WARN");
}

// The studio goes with its page (NPP_Destroy, on the browser's thread) while a worker holds the
// buffer inside the audio library, opening a device that hangs: the destruction never waits.
TEST_F(studio_faults, destroying_the_studio_never_waits_for_a_device_that_hangs_opening) {
    std::atomic<bool> opening{false}, release{false};
    audio->on_open = [&] {
        opening = true;
        wait_until([&] { return release.load(); }, ms(20000));
        return 0;
    };
    launch(record, complete);
    ASSERT_TRUE(wait_until([&] { return opening.load(); }));
    // Ends the hang after a while, so that a destruction that waits still returns.
    std::thread device([&] {
        for (int i = 0; i < 300 && !release; ++i) boost::this_thread::sleep_for(ms(10));
        release = true;
    });

    const boost::chrono::steady_clock::time_point before = boost::chrono::steady_clock::now();
    s.reset();
    const boost::chrono::steady_clock::duration took = boost::chrono::steady_clock::now() - before;
    release = true;
    device.join();
    EXPECT_LT(took, ms(1500)) << boost::chrono::duration_cast<ms>(took).count() << " ms";

    // The worker still ends its action and reports once.
    ASSERT_TRUE(complete->wait_for_calls(1, audio_worker::stop_grace + ms(10000)));
    ASSERT_TRUE(wait_until([] { return worker_registry::count() == 0; }));
    EXPECT_EQ(complete->calls().size(), 1u);
}

TEST_F(studio_faults, shut_down_waits_for_stuck_workers_up_to_its_limit) {
    audio->next_kind = scripted_audio::never_ends;
    launch(playback, complete);
    ASSERT_TRUE(stream_started(playback));

    EXPECT_FALSE(worker_registry::shut_down(ms(200)));  // the worker is still waiting for its stream
    EXPECT_TRUE(complete->calls().empty());

    // While the module shuts down, no new action starts.
    const recording_function::ptr refused = recording_function::make();
    s->threaded_start_record(1, refused, level, options);

    EXPECT_TRUE(worker_registry::shut_down(audio_worker::stop_grace + ms(10000)));
    EXPECT_EQ(worker_registry::count(), 0u);
    ASSERT_EQ(complete->calls().size(), 1u);
    EXPECT_EQ(complete->calls()[0],
              (PF::VariantList{
                  false, action_failed("the output device did not stop the playback when asked")}));
    ASSERT_EQ(refused->calls().size(), 1u);
    EXPECT_EQ(refused->calls()[0], (PF::VariantList{false, text_of("AUDIO_ACTION_CANCELLED")}));
    EXPECT_EQ(audio->stream_count(), 1u);

    worker_registry::start_up();  // the module is loaded again: actions run as before
    audio->next_kind = scripted_audio::ends_on_stop;
    const recording_function::ptr again = recording_function::make();
    launch(record, again);
    ASSERT_TRUE(buffer_has_status(tirov::audio::status_recording));
    audio->streams().back()->finish();
    ASSERT_TRUE(again->wait_for_calls());
    EXPECT_TRUE(again->calls()[0][0].cast<bool>());
}

// A stop waits for the action it stops to end. One stuck in the audio library (its stream never
// closes) does not end: when the studio goes, the stop stops waiting and reports why, and only
// the stuck worker is left.
TEST_F(studio_faults, a_stop_waiting_on_a_stuck_action_ends_when_the_studio_goes) {
    // Shared with the closing worker, which may still look at them after the test has ended.
    const auto closing = std::make_shared<std::atomic<bool>>(false);
    const auto release = std::make_shared<std::atomic<bool>>(false);
    audio->next_kind = scripted_audio::never_ends;
    audio->on_close = [closing, release] {
        *closing = true;
        wait_until([release] { return release->load(); }, ms(60000));
    };
    launch(playback, complete);
    EXPECT_TRUE(stream_started(playback));
    const recording_function::ptr stopped = recording_function::make();
    s->threaded_stop(0, stopped);
    s.reset();
    // The playback gives up on its stream and hangs closing it.
    EXPECT_TRUE(wait_until([&] { return closing->load(); }, audio_worker::stop_grace + ms(10000)));
    EXPECT_TRUE(stopped->wait_for_calls(1, ms(5000)));
    EXPECT_TRUE(wait_until([] { return worker_registry::count() == 1; }));  // the stop has ended
    *release = true;  // before any check may end the test: no worker hangs past it

    EXPECT_TRUE(complete->wait_for_calls());
    ASSERT_EQ(stopped->calls().size(), 1u);
    EXPECT_EQ(stopped->calls()[0],
              (PF::VariantList{
                  false, action_failed("the plug-in closed before the stopped action ended")}));
}

TEST_F(studio_faults, a_superseded_recording_never_touches_the_next_one) {
    // The first stream makes the buffer idle at the stop request but ends only later, when the
    // test finishes it.
    audio->next_kind = scripted_audio::lingers;
    audio->on_open = [this] {
        const std::vector<scripted_audio::state_ptr> opened = audio->streams();
        const bool first_closed = !opened.empty() && opened[0]->closed;
        return static_cast<int>(complete->calls().size()) + (first_closed ? 10 : 0);
    };
    launch(record, complete);
    ASSERT_TRUE(buffer_has_status(tirov::audio::status_recording));

    audio->next_kind = scripted_audio::ends_on_stop;
    const recording_function::ptr second = recording_function::make();
    launch(record, second);
    ASSERT_TRUE(wait_until([this] { return buffer->stop_request.load(); }));
    ASSERT_TRUE(buffer_has_status(tirov::audio::status_idle));

    // The buffer is idle, but the first recording has not ended: the second waits for it.
    EXPECT_FALSE(wait_until([this] { return audio->stream_count() > 1; }, ms(300)));
    EXPECT_TRUE(complete->calls().empty());

    audio->streams()[0]->finish();
    ASSERT_TRUE(wait_until([this] { return audio->stream_count() == 2; }));
    // The first had reported and closed its stream before the second opened its own.
    EXPECT_EQ(audio->streams()[1]->note, 11);
    ASSERT_TRUE(buffer_has_status(tirov::audio::status_recording));
    ASSERT_EQ(complete->calls().size(), 1u);
    EXPECT_TRUE(complete->calls()[0][0].cast<bool>());

    // The first worker is done: nothing changes the second recording until it is stopped.
    EXPECT_FALSE(
        wait_until([this] { return buffer->status != tirov::audio::status_recording; }, ms(200)));
    EXPECT_TRUE(second->calls().empty());
    const recording_function::ptr stopped = recording_function::make();
    s->threaded_stop(0, stopped);
    ASSERT_TRUE(stopped->wait_for_calls());
    ASSERT_TRUE(second->wait_for_calls());
    EXPECT_EQ(stopped->calls()[0], PF::VariantList{true});
    EXPECT_TRUE(second->calls()[0][0].cast<bool>());
    EXPECT_EQ(complete->calls().size(), 1u);
}

TEST_F(studio_faults, a_stop_launched_right_after_a_start_stops_that_recording) {
    for (int round = 0; round < 20; ++round) {
        const recording_function::ptr recorded = recording_function::make();
        const recording_function::ptr stopped = recording_function::make();
        s->threaded_start_record(0, recorded, level, options);
        s->threaded_stop(0, stopped);
        ASSERT_TRUE(stopped->wait_for_calls()) << round;
        ASSERT_TRUE(recorded->wait_for_calls()) << round;
        EXPECT_EQ(stopped->calls()[0], PF::VariantList{true}) << round;
        EXPECT_TRUE(recorded->calls()[0][0].cast<bool>()) << round;
    }
    // A stop that ends a recording while its stream opens leaves the open to its own thread.
    EXPECT_TRUE(wait_until([this] { return audio->stream_count() == 20u; }));
}

// A lower count first ends the streams of the buffers it drops: each recording and playback stops
// as a stop makes it, and reports once; the page's index then names a new, idle buffer.
TEST_F(studio_faults, a_lower_buffer_count_stops_the_streams_of_the_buffers_it_drops) {
    struct drop_case {
        const char* what;
        std::function<void(studio&)> drop;
    };
    const drop_case cases[] = {
        {"buffer_count", [](studio& st) { st.set_buffer_count(1); }},
        {"max_buffer_count", [](studio& st) { st.set_max_buffer_count(1); }},
    };
    for (const drop_case& c : cases) {
        SCOPED_TRACE(c.what);
        s->set_max_buffer_count(10);
        s->set_buffer_count(3);
        const audio_buffer::ptr recording = s->get_buffer(1);
        const audio_buffer::ptr playing = s->get_buffer(2);
        playing->samples.assign(16000, 7);
        const std::size_t opened = audio->stream_count();
        const recording_function::ptr recorded = recording_function::make();
        const recording_function::ptr played = recording_function::make();
        s->threaded_start_record(1, recorded, level, options);
        s->threaded_playback(2, played, level, options);
        ASSERT_TRUE(wait_until([&] {
            return recording->status == tirov::audio::status_recording &&
                   playing->status == tirov::audio::status_playing;
        }));

        c.drop(*s);
        EXPECT_EQ(s->get_buffer_count(), 1u);
        ASSERT_TRUE(recorded->wait_for_calls(1, ms(3000)));
        ASSERT_TRUE(played->wait_for_calls(1, ms(3000)));
        EXPECT_TRUE(recorded->calls()[0][0].cast<bool>());
        EXPECT_EQ(played->calls()[0], PF::VariantList{true});
        const std::vector<scripted_audio::state_ptr> streams = audio->streams();
        ASSERT_EQ(streams.size(), opened + 2);
        EXPECT_TRUE(
            wait_until([&] { return streams[opened]->closed && streams[opened + 1]->closed; }));
        EXPECT_EQ(recording->status, tirov::audio::status_idle);
        EXPECT_EQ(playing->status, tirov::audio::status_idle);
        EXPECT_EQ(playing->samples.size(), 16000u);  // stopped, not emptied

        s->set_max_buffer_count(10);
        EXPECT_NE(s->get_buffer(1), recording);
        EXPECT_EQ(s->get_record_info(1).at("count"), "0");
        EXPECT_FALSE(wait_until(
            [&] { return recorded->calls().size() + played->calls().size() > 2; }, ms(200)));
    }
}

// An action launched on a buffer before a lower count dropped it, and still waiting for its turn,
// never opens a stream on the dropped buffer: it reports why.
TEST_F(studio_faults, an_action_waiting_on_a_dropped_buffer_never_starts_its_stream) {
    s->set_buffer_count(2);
    const audio_buffer::ptr dropped = s->get_buffer(1);
    // The first recording makes the buffer idle at the stop request but ends only when the test
    // finishes its stream: the second waits for it until then.
    audio->next_kind = scripted_audio::lingers;
    s->threaded_start_record(1, complete, level, options);
    ASSERT_TRUE(wait_until([&] { return dropped->status == tirov::audio::status_recording; }));
    audio->next_kind = scripted_audio::ends_on_stop;
    const recording_function::ptr waiting = recording_function::make();
    s->threaded_start_record(1, waiting, level, options);
    ASSERT_TRUE(wait_until([&] { return dropped->stop_request.load(); }));

    s->set_buffer_count(1);
    audio->streams()[0]->finish();
    ASSERT_TRUE(waiting->wait_for_calls(1, ms(3000)));
    EXPECT_EQ(waiting->calls()[0], (PF::VariantList{false, text_of("AUDIO_BUFFER_DROPPED")}));
    ASSERT_TRUE(complete->wait_for_calls());
    EXPECT_TRUE(complete->calls()[0][0].cast<bool>());
    EXPECT_FALSE(wait_until([this] { return audio->stream_count() > 1; }, ms(200)));
    EXPECT_EQ(dropped->status, tirov::audio::status_idle);
    EXPECT_EQ(complete->calls().size(), 1u);
    EXPECT_EQ(waiting->calls().size(), 1u);
}

}  // namespace

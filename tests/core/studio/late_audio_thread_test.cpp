// A recording whose audio thread starts late, as on a machine under heavy load, on real PortAudio
// and the ALSA test devices. PortAudio waits one second for a stream's audio thread to start;
// when the wait runs out it cancels and joins that thread itself, fails the start, and yet goes
// on answering that the stream is not stopped. A stop or close of that stream then cancels and
// joins the same thread handle a second time (by then perhaps another thread of the process),
// fails, and frees nothing. The test's own pthread_create (below) holds back the start of the
// audio threads PortAudio makes while the test asks for it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <boost/chrono.hpp>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/settings/settings.h"
#include "core/studio/portaudio_system.h"
#include "core/studio/studio.h"
#include "core/studio/worker_registry.h"
#include "support/alsa_test_devices.h"
#include "support/audio_samples.h"
#include "support/audio_session.h"
#include "support/recording_function.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/vad_options.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Whether the next threads PortAudio starts begin late.
std::atomic<bool> audio_threads_late{false};

// Longer than PortAudio's one-second wait for an audio thread to start.
const std::chrono::milliseconds lateness(1500);

struct late_thread {
    void* (*routine)(void*);
    void* argument;
};

// The late thread's own start: it waits before PortAudio's code runs, with cancellation held
// off, as a thread that the machine does not get to run does; a cancel asked for meanwhile acts
// once PortAudio's code runs, as it then would.
void* start_late(void* late) {
    const std::unique_ptr<late_thread> thread(static_cast<late_thread*>(late));
    int state = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    std::this_thread::sleep_for(lateness);
    pthread_setcancelstate(state, &state);
    return thread->routine(thread->argument);
}

bool made_by_portaudio(void* (*routine)(void*)) {
    Dl_info info;
    return dladdr(reinterpret_cast<void*>(routine), &info) != 0 && info.dli_fname &&
           std::strstr(info.dli_fname, "libportaudio") != nullptr;
}

}  // namespace

// Every thread of this test program starts here; PortAudio's begin late while the test asks.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) {
    typedef int (*create_function)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const create_function create =
        reinterpret_cast<create_function>(dlsym(RTLD_NEXT, "pthread_create"));
    if (!audio_threads_late || !made_by_portaudio(routine))
        return create(thread, attributes, routine, argument);
    late_thread* late = new late_thread{routine, argument};
    const int result = create(thread, attributes, &start_late, late);
    if (result != 0) delete late;
    return result;
}

namespace {

using tirov::audio::portaudio_system;
using tirov::audio::studio;
using tirov_test::recording_function;

const boost::chrono::seconds report_limit(30);

// Audio threads PortAudio starts begin late for the life of the guard.
class late_audio_threads {
public:
    late_audio_threads() { audio_threads_late = true; }
    ~late_audio_threads() { audio_threads_late = false; }
    late_audio_threads(const late_audio_threads&) = delete;
    late_audio_threads& operator=(const late_audio_threads&) = delete;
};

std::string text_of(const char* code) {
    return tirov::settings::instance().i18n(code);
}

// The recording fails through its callback, once; the stream PortAudio gave up on is neither
// stopped nor closed again, and stays open with PortAudio running (PortAudio's stop would close
// it): the module's shut-down finds it held and keeps the module. The next recording, its audio
// thread on time, runs as usual.
TEST(late_audio_thread, a_start_that_times_out_fails_once_and_the_stream_is_not_closed_twice) {
    const tirov_test::temp_dir files;
    const std::string capture = files.file("capture.raw");
    const std::vector<short> speech = tirov_test::speech();
    tirov_test::write_samples(capture, std::vector<int16_t>(speech.begin(), speech.end()));
    const tirov_test::alsa_test_devices devices(capture, std::string());
    std::unique_ptr<tirov_test::audio_session> session(new tirov_test::audio_session);
    {
        studio s;
        const recording_function::ptr late = recording_function::make();
        {
            const late_audio_threads guard;
            s.threaded_start_record(0, late, recording_function::make(),
                                    tirov_test::vad_options(1.0, 2.0, 10.0, true));
            ASSERT_TRUE(late->wait_for_calls(1, report_limit));
        }
        EXPECT_EQ(late->calls().at(0),
                  (PF::VariantList{false, text_of("AUDIO_OPEN_INPUT_DEVICE_FAILURE")}));
        EXPECT_EQ(s.get_record_info(0).at("status"), "0");

        const recording_function::ptr on_time = recording_function::make();
        s.threaded_start_record(0, on_time, recording_function::make(),
                                tirov_test::vad_options(1.0, 2.0, 10.0, true));
        ASSERT_TRUE(on_time->wait_for_calls(1, report_limit));
        EXPECT_TRUE(on_time->calls().at(0).at(0).cast<bool>());
        EXPECT_EQ(late->calls().size(), 1u);
    }
#if defined(__SANITIZE_ADDRESS__)
    // A close that failed lost the stream: PortAudio no longer lists it, and nothing frees it.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
    EXPECT_FALSE(session->end());
    EXPECT_EQ(tirov::audio::worker_registry::count(), 0u);
    EXPECT_EQ(portaudio_system::stream_count(), 1);
    EXPECT_TRUE(portaudio_system::running());
}

}  // namespace

// Calls into the audio library on threads of their own (device_call), with a stream of the test's
// own that notes where it goes.
#include "core/studio/device_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>
#include <memory>
#include <portaudiocpp/Exception.hxx>

#include "core/studio/worker_registry.h"
#include "support/wait_until.h"

using tirov::audio::device_call;
using tirov::audio::worker_registry;
using tirov_test::wait_until;

namespace {

typedef boost::chrono::milliseconds ms;

// Where the stream went; shared with the call's thread.
struct stream_end {
    std::atomic<bool> closed{false};
    boost::thread::id closed_on;
};

class noted_stream : public tirov::audio::audio_system::stream {
public:
    explicit noted_stream(const std::shared_ptr<stream_end>& end) : m_end(end) {}
    ~noted_stream() override {
        m_end->closed_on = boost::this_thread::get_id();
        m_end->closed = true;
    }
    void start() override {}
    bool is_active() const override { return false; }
    bool failed() const override { return false; }
    bool start_failed() const override { return false; }
    void detach() override {}

private:
    std::shared_ptr<stream_end> m_end;
};

device_call::time_point in(ms limit) {
    return boost::chrono::steady_clock::now() + limit;
}

// Given up, the call keeps its stream and its thread: the module's shut-down finds the thread
// still running, and the stream goes on that thread once the call returns, never on the caller's.
TEST(device_call, a_call_given_up_ends_its_stream_on_its_own_thread) {
    const auto end = std::make_shared<stream_end>();
    const auto released = std::make_shared<std::atomic<bool>>(false);
    {
        device_call call(device_call::stream_ptr(new noted_stream(end)),
                         [released](device_call::stream_ptr&, const device_call::still_wanted&) {
                             wait_until([released] { return released->load(); }, ms(60000));
                         });
        EXPECT_FALSE(call.wait(in(ms(200))));
        EXPECT_TRUE(call.abandon());
        EXPECT_FALSE(call.take());
    }
    EXPECT_FALSE(end->closed);
    EXPECT_FALSE(worker_registry::shut_down(ms(200)));

    *released = true;
    EXPECT_TRUE(worker_registry::shut_down(ms(10000)));
    EXPECT_TRUE(end->closed);
    EXPECT_NE(end->closed_on, boost::this_thread::get_id());
    worker_registry::start_up();
}

// A call that returns hands its stream back, also when it threw, and the caller has what it
// threw; a give-up that comes too late changes nothing.
TEST(device_call, a_call_that_returns_hands_its_stream_back) {
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "throws" : "returns");
        const auto end = std::make_shared<stream_end>();
        device_call call(device_call::stream_ptr(new noted_stream(end)),
                         [throws](device_call::stream_ptr&, const device_call::still_wanted&) {
                             if (throws) throw portaudio::PaException(paDeviceUnavailable);
                         });
        ASSERT_TRUE(call.wait(in(ms(10000))));
        EXPECT_FALSE(call.abandon());
        device_call::stream_ptr back = call.take();
        EXPECT_TRUE(back);
        EXPECT_FALSE(end->closed);
        if (throws) {
            ASSERT_TRUE(call.error());
            EXPECT_THROW(std::rethrow_exception(call.error()), portaudio::PaException);
        } else {
            EXPECT_FALSE(call.error());
        }
        back.reset();
        EXPECT_EQ(end->closed_on, boost::this_thread::get_id());
    }
    EXPECT_TRUE(worker_registry::shut_down(ms(10000)));
    worker_registry::start_up();
}

}  // namespace

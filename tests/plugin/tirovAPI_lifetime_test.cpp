// The scripting object destroyed while its studio's workers run: they end on their own, report
// into nothing, and leave nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "studio_page.h"

using tirov_test::studio_page;

namespace {

class lifetime : public studio_page {
protected:
    // Whether the module has handed a call of `f` to the page helper.
    bool handed_to_page(const tirov_test::fake_page_object_ptr& f) const {
        for (const auto& call : host->page_calls()) {
            if (call.func == f) return true;
        }
        return false;
    }

    // Starts the member with a completion callback and, under `running_key`, a callback that
    // shows the action running; ends the instance once that has been called `calls` times.
    // Then the workers end on their own and nothing more reaches the page.
    void end_mid_action(const std::string& member, PF::VariantMap options,
                        const std::string& running_key, std::size_t calls) {
        const auto complete = page_function("complete");
        const auto running = page_function("running");
        options["callback"] = complete;
        options[running_key] = running;
        const std::string started = tirov_test::call(api, member, {options});
        EXPECT_TRUE(started == "nothing" || started == "0") << started;
        ASSERT_TRUE(called(running, calls));
        // On a loaded machine the test devices can run through the action before the instance
        // goes; its completion then came while the page was still there, which is right. It
        // may also have reached the page helper then, whose timer calls it a moment later.
        const bool ended_before = !complete->calls().empty() || handed_to_page(complete);
        end_instance();
        settle();  // what was on its way when the host shut down

        const std::size_t before = running->calls().size();
        const std::size_t completed = complete->calls().size();
        EXPECT_TRUE(tirov::audio::worker_registry::shut_down(boost::chrono::seconds(30)));
        tirov::audio::worker_registry::start_up();
        settle();
        EXPECT_EQ(running->calls().size(), before);
        EXPECT_EQ(complete->calls().size(), completed);
        if (!ended_before) {
            EXPECT_EQ(completed, 0u) << "the completion came after the instance went";
        }
    }
};

}  // namespace

TEST_F(lifetime, the_object_goes_mid_recording) {
    start_audio(std::vector<short>(1024, 0));  // silence for ever
    end_mid_action("start_record", {{"vad_gap", 600}, {"vad_wait", 600}, {"vad_max", 600}},
                   "volumn", 3);
}

TEST_F(lifetime, the_object_goes_mid_playback) {
    start_audio(std::vector<short>(1024, 0));
    ASSERT_NO_FATAL_FAILURE(fill(0, std::vector<short>(16000 * 600, 1000)));  // ten minutes
    end_mid_action("playback", {}, "volumn", 3);
}

TEST_F(lifetime, the_object_goes_mid_upload) {
    tirov_test::http_server server;
    ASSERT_NO_FATAL_FAILURE(fill(0, std::vector<short>(1 << 20, 1000)));  // 2 MiB
    end_mid_action("post_record",
                   {{"index", 0}, {"format", "raw"}, {"url", server.url("/slow?slow_read=200000")}},
                   "on_upload_frame", 1);
}

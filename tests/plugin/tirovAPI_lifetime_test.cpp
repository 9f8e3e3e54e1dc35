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
    // The page's record of calls is complete: nothing more may come.
    void expect_no_more_calls(const std::vector<tirov_test::fake_page_object_ptr>& functions) {
        std::vector<std::size_t> before;
        for (const auto& f : functions) before.push_back(f->calls().size());
        EXPECT_TRUE(tirov::audio::worker_registry::shut_down(boost::chrono::seconds(30)));
        tirov::audio::worker_registry::start_up();
        host->run_pending();
        for (std::size_t i = 0; i < functions.size(); ++i)
            EXPECT_EQ(functions[i]->calls().size(), before[i]) << functions[i]->name();
    }
};

}  // namespace

TEST_F(lifetime, the_object_goes_mid_recording) {
    start_audio(std::vector<short>(1024, 0));  // silence for ever
    const auto complete = page_function("complete");
    const auto level = page_function("level");
    EXPECT_EQ(tirov_test::call(api, "start_record",
                               {PF::VariantMap{{"callback", complete},
                                               {"volumn", level},
                                               {"vad_gap", 600},
                                               {"vad_wait", 600},
                                               {"vad_max", 600}}}),
              "nothing");
    ASSERT_TRUE(called(level, 3));
    end_instance();
    expect_no_more_calls({complete, level});
    EXPECT_TRUE(complete->calls().empty());
}

TEST_F(lifetime, the_object_goes_mid_playback) {
    start_audio(std::vector<short>(1024, 0));
    ASSERT_NO_FATAL_FAILURE(fill(0, std::vector<short>(16000 * 600, 1000)));  // ten minutes

    const auto complete = page_function("complete");
    const auto level = page_function("level");
    tirov_test::call(api, "playback", {PF::VariantMap{{"callback", complete}, {"volumn", level}}});
    ASSERT_TRUE(called(level, 3));
    end_instance();
    expect_no_more_calls({complete, level});
    EXPECT_TRUE(complete->calls().empty());
}

TEST_F(lifetime, the_object_goes_mid_upload) {
    tirov_test::http_server server;
    ASSERT_NO_FATAL_FAILURE(fill(0, std::vector<short>(1 << 20, 1000)));  // 2 MiB

    const auto complete = page_function("complete");
    const auto progress = page_function("progress");
    EXPECT_EQ(tirov_test::call(api, "post_record",
                               {PF::VariantMap{{"callback", complete},
                                               {"on_upload_frame", progress},
                                               {"index", 0},
                                               {"format", "raw"},
                                               {"url", server.url("/slow?slow_read=200000")}}}),
              "0");
    ASSERT_TRUE(called(progress));
    end_instance();
    expect_no_more_calls({complete, progress});
    EXPECT_TRUE(complete->calls().empty());
}

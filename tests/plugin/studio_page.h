#pragma once

// A trusted page driving its scripting object over the real parts: PortAudio on the ALSA test
// devices, real files and the tests' HTTP server on 127.0.0.1. The test's thread is the page's
// main thread; page functions record what they are called with.

#include <gtest/gtest.h>

#include <boost/chrono.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/http_request/request_factory.h"
#include "core/settings/settings.h"
#include "core/studio/worker_registry.h"
#include "scripting_page.h"
#include "support/alsa_test_devices.h"
#include "support/audio_session.h"
#include "support/http_server.h"
#include "support/put_setting.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace tirov_test {

class studio_page : public ::testing::Test {
protected:
    static void SetUpTestSuite() { http_server::clear_proxy_environment(); }

    studio_page()
        : host(make_page("http://trusted.test/lesson", fake_host::main_loop)),
          api(make_api(host)) {}

    // PortAudio on the test devices: capture reads `capture` (then silence), playback writes
    // the played file.
    void start_audio(const std::vector<short>& capture) {
        const std::string path = files.file("capture.raw");
        write_samples(path, std::vector<int16_t>(capture.begin(), capture.end()));
        m_devices.reset(new alsa_test_devices(path));
        m_audio.reset(new audio_session);
    }

    // The workers end completely before the next test, as at module shut-down, and then the
    // audio session; the registry then takes workers again and uploads go, for a next test in
    // this process that starts no audio.
    void TearDown() override {
        EXPECT_TRUE(tirov::audio::worker_registry::shut_down(boost::chrono::seconds(30)));
        if (m_audio) {
            EXPECT_TRUE(m_audio->end());
        }
        m_audio.reset();
        m_devices.reset();
        tirov::audio::worker_registry::start_up();
        tirov::http::request_factory::allow_transfers();
        EXPECT_EQ(tirov::audio::worker_registry::count(), 0u);
    }

    fake_page_object_ptr page_function(const std::string& name) {
        return fake_page_object::make(name, host);
    }

    // Runs the page a little while, for calls that may still come.
    void settle() {
        run_until(
            *host, [] { return false; }, std::chrono::milliseconds(50));
    }

    // Runs the page until `f` has been called `n` times.
    testing::AssertionResult called(const fake_page_object_ptr& f, std::size_t n = 1) {
        if (run_until(*host, [&] { return f->calls().size() >= n; }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << f->name() << " called " << f->calls().size() << " of " << n << " times";
    }

    // The instance goes as a browser ends it: the host shuts down, then the scripting object.
    void end_instance() {
        host->shutdown();
        api.reset();
    }

    // Puts samples into a buffer as a page does: loads them from a raw file.
    void fill(unsigned long index, const std::vector<short>& samples) {
        const std::string path = files.file("fill-" + std::to_string(index) + ".raw");
        write_samples(path, std::vector<int16_t>(samples.begin(), samples.end()));
        put_setting("system.file_permission", std::string("all"));
        const auto loaded = page_function("loaded");
        call(api, "load_record",
             {PF::VariantMap{{"index", index}, {"path", path}, {"callback", loaded}}});
        const bool done = called(loaded);
        put_setting("system.file_permission", boost::none);
        ASSERT_TRUE(done);
        ASSERT_EQ(describe(loaded->calls().at(0).args.at(0)), "true");
    }

    // A buffer's record information entry.
    std::string info(unsigned long index, const std::string& key) {
        return api->get_record_info(index, boost::none).at(key).cast<std::string>();
    }

    // The message text of a code.
    template <typename... Args>
    static std::string text_of(const std::string& code, const Args&... args) {
        return tirov::settings::instance().i18n(code, args...);
    }

    temp_dir files;
    fake_host_ptr host;
    tirovAPIPtr api;

private:
    std::unique_ptr<alsa_test_devices> m_devices;
    std::unique_ptr<audio_session> m_audio;  // after the devices: it goes first
};

}  // namespace tirov_test

#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "ScriptingCore/variant.h"
#include "alsa/alsa_file_devices.h"
#include "core/studio/studio.h"
#include "demo/demo_options.h"
#include "demo/loopback_server.h"
#include "demo/main_loop.h"
#include "demo/printing_function.h"
#include "demo/terminal.h"

namespace tirov_demo {

// The demo's road through the audio studio, as a page would drive it: record one utterance
// into buffer 0 while a level bar shows, read its record information, play it back, save it in
// every encoding, upload it and send it for recognition. Every callback list is printed as it
// arrives. The first failure ends the road with a std::runtime_error saying what failed.
class studio_demo {
public:
    studio_demo(const demo_options& options, std::ostream& out);
    ~studio_demo();

    void run();

private:
    void choose_input();
    void run_steps(tirov::audio::studio& studio);
    void show_devices(const tirov::audio::studio& studio);
    void record(tirov::audio::studio& studio);
    void show_record_info(tirov::audio::studio& studio);
    void play(tirov::audio::studio& studio);
    void save(tirov::audio::studio& studio);
    void upload(tirov::audio::studio& studio);
    void recognize(tirov::audio::studio& studio);
    void show_played();

    printing_function::ptr callback(const std::string& label, printing_function::style how);
    // Runs the main loop until `complete` has its list; throws when it is [false, ...] or does
    // not come within `limit`.
    PF::VariantList wait(const printing_function::ptr& complete, const std::string& what,
                         std::chrono::seconds limit);
    std::string server_url(const std::string& path);

    const demo_options m_options;
    std::string m_out_folder;  // absolute
    terminal m_terminal;
    const main_loop::ptr m_loop;
    std::unique_ptr<tirov::platform::alsa_file_devices> m_devices;  // on a machine without a sound card
    std::unique_ptr<loopback_server> m_server;       // when a URL was not given
    unsigned long m_level_reports = 0;               // blocks recorded
};

}  // namespace tirov_demo

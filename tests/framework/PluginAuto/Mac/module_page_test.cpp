// The module's entry points driven by the project's host in this process, as a browser drives a
// loaded module: every browser table the module must accept, and an instance destroyed while
// calls into its page are still queued. Each run ends with the host's verdict (no rule of the
// interface broken, nothing leaked).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "NpapiCore/NpapiPluginModule.h"
#include "ScriptingCore/JSObject.h"
#include "host/browser.h"
#include "module_doubles.h"
#include "runloop/run_loop.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

using module_test::test_core;
using module_test::test_factory;

// One page with the plug-in element first, then `body`, run by the host with the module's own
// entry points. The instance is made once the page's scripts have run: scripts of `body` use
// it from window.onload.
class module_page {
public:
    module_page(const std::string& body, tirov_host::host_options options) {
        options.page = m_dir.file("page.html");
        std::ofstream html(options.page);
        html << "<!DOCTYPE html>\n<html>\n<head><script src=\"" << tirov_test::source_dir()
             << "/tests/host/pages/check.js\"></script></head>\n<body>\n"
             << "<object id=\"plugin\" type=\"application/x-dunvik-tirov\" width=\"40\" "
                "height=\"20\"></object>\n"
             << body << "\n</body>\n</html>\n";
        html.close();
        const tirov_host::module_entry_points entries = {&NP_GetEntryPoints, &NP_Initialize,
                                                         &NP_Shutdown};
        m_browser = std::make_unique<tirov_host::browser>(options, entries, m_out, m_err, false);
    }

    tirov_host::browser& browser() { return *m_browser; }
    std::string output() const { return m_out.str() + m_err.str(); }

private:
    tirov_test::temp_dir m_dir;
    std::ostringstream m_out;
    std::ostringstream m_err;
    std::unique_ptr<tirov_host::browser> m_browser;
};

struct table_case {
    const char* name;
    uint16_t version;
    uint16_t size;  // 0: the whole table
};
const table_case table_cases[] = {
    {"version 15", 15, 0},
    {"version 23", 23, 0},
    {"version 27", 27, 0},
    // Shorter than the module's: it ends after NPN_SetException.
    {"version 27, a short table", 27, 328},
    {"version 15, a short table", 15, 328},
};

TEST(module_page, every_browser_table_runs_the_page_and_lets_go_of_everything) {
    for (const table_case& c : table_cases) {
        SCOPED_TRACE(c.name);
        test_factory::get().reset();
        tirov_host::host_options options;
        options.table_version = c.version;
        if (c.size) options.table_size = c.size;
        module_page page(
            "<script>\n"
            "window.onload = function () {\n"
            "    var p = document.getElementById('plugin');\n"
            "    check('label', p.label, 'start');\n"
            "    check('count', p.count(2, 'abc'), 5);\n"
            "    finish();\n"
            "};\n"
            "</script>",
            options);
        ASSERT_TRUE(page.browser().open()) << page.output();
        page.browser().run_page();
        EXPECT_EQ(page.browser().finish(), 0) << page.output();
        EXPECT_NE(page.output().find("all checks passed"), std::string::npos) << page.output();
        EXPECT_EQ(test_factory::get().deinitialized, 1);
        EXPECT_EQ(PF::Npapi::NpapiPluginModule::liveModules(), 0);
    }
}

TEST(module_page, a_destroyed_instance_runs_no_queued_call_and_takes_no_new_one) {
    test_factory::get().reset();
    module_page page(
        "<script>\n"
        "window.onload = function () {\n"
        "    document.getElementById('plugin').keep(function () {\n"
        "        console.log('late callback ran');\n"
        "    });\n"
        "    window.close(0);\n"
        "};\n"
        "</script>",
        tirov_host::host_options());
    ASSERT_TRUE(page.browser().open()) << page.output();
    page.browser().run_page();

    const boost::shared_ptr<test_core> core = test_factory::get().last_core;
    ASSERT_TRUE(core && core->api);
    PF::JSObjectPtr callback = core->api->kept.convert_cast<PF::JSObjectPtr>();
    ASSERT_TRUE(callback);
    // Queued for the main thread, which does not get to it before the instance goes.
    callback->InvokeAsync("", PF::VariantList{1});
    // While the instance goes: a worker that calls back after the host has shut down.
    test_core* const shutting = core.get();
    core->on_shutdown = [&callback, shutting] {
        std::thread([&callback] {
            try {
                callback->InvokeAsync("", PF::VariantList{2});
            } catch (const std::exception&) {
                // Refused: the instance is going.
            }
        }).join();
        callback.reset();
        shutting->api->kept = PF::variant();
    };

    EXPECT_EQ(page.browser().finish(), 0) << page.output();
    tirov::platform::run_loop::run_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(page.output().find("late callback ran"), std::string::npos) << page.output();
    EXPECT_EQ(page.output().find("breach"), std::string::npos) << page.output();
}

}  // namespace

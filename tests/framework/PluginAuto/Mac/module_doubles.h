#pragma once

#include <boost/shared_ptr.hpp>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "PluginCore/FactoryBase.h"
#include "PluginCore/PluginCore.h"
#include "npapi/npapi_functions.h"
#include "support/test_api.h"

namespace module_test {

// The plug-in core of the module's tests: its root object is a tirov_test::test_api unless the
// test says otherwise, and it keeps the host it was given.
class test_core : public PF::PluginCore {
public:
    PF::JSAPIPtr createJSAPI() override;
    bool setReady() override;
    void SetHost(const PF::BrowserHostPtr& host) override;
    void shutdown() override;
    void SetWindow(PF::PluginWindow* window) override;
    // No event is handled.
    bool HandleEvent(PF::PluginEvent*, PF::PluginEventSource*) override { return false; }

    bool fail_window = false;  // SetWindow throws
    bool fail_ready = false;   // setReady throws
    bool fail_api = false;     // createJSAPI throws
    bool null_api = false;     // createJSAPI makes nothing
    // Runs first in setReady (before fail_ready): page script that making the instance runs.
    std::function<void()> on_ready;
    std::function<void()> on_shutdown;
    PF::BrowserHostPtr given_host;
    tirov_test::test_api::ptr api;
};

typedef std::vector<std::string> journal;

// A part of the plug-in's work that writes what is asked of it into a journal, and answers as
// the test sets.
class journal_part : public PF::ShutdownPart {
public:
    journal_part(const std::string& name, journal& written) : m_name(name), m_journal(written) {}

    std::string name() const override { return m_name; }
    void start() override {
        m_journal.push_back(m_name + " start");
        if (throw_on_start) throw std::runtime_error("cannot start");
    }
    void stop() override {
        m_journal.push_back(m_name + " stop");
        if (throw_on_stop) throw std::runtime_error("cannot stop");
    }
    bool wait(time_point deadline) override {
        m_journal.push_back(m_name + " wait");
        deadlines.push_back(deadline);
        if (throw_on_wait) throw std::runtime_error("cannot wait");
        return ends;
    }

    bool ends = true;
    bool throw_on_start = false;
    bool throw_on_stop = false;
    bool throw_on_wait = false;
    std::vector<time_point> deadlines;

private:
    const std::string m_name;
    journal& m_journal;
};

// The factory getFactoryInstance() answers in these tests: it counts the global start and stop,
// names the shut-down parts it is given and makes test_core, or what make_plugin gives.
class test_factory : public PF::FactoryBase {
public:
    static test_factory& get();

    PF::PluginCorePtr createPlugin(const std::string& mimetype) override;
    void globalPluginInitialize() override {
        if (fail_initialize) throw std::runtime_error("no audio today");
        ++initialized;
        if (on_initialize) on_initialize();
    }
    PF::ShutdownParts getShutdownParts() override { return parts; }
    void globalPluginDeinitialize() override {
        ++deinitialized;
        if (on_deinitialize) on_deinitialize();
    }
    void getLoggingMethods(LogMethodList& methods) override { methods = log_methods; }

    // Back to its first state.
    void reset();

    bool fail_initialize = false;
    int initialized = 0;
    int deinitialized = 0;
    PF::ShutdownParts parts;
    std::function<void()> on_initialize;
    std::function<void()> on_deinitialize;
    std::function<PF::PluginCorePtr()> make_plugin;
    LogMethodList log_methods;  // none: records go nowhere
    boost::shared_ptr<test_core> last_core;
};

// A browser's function table over a few objects of its own: memory from malloc, objects with
// reference counts, the model questions answered as set, and every object and every block
// accounted for. One at a time; main thread.
class fake_browser {
public:
    explicit fake_browser(uint16_t version = 27);
    ~fake_browser();
    fake_browser(const fake_browser&) = delete;
    fake_browser& operator=(const fake_browser&) = delete;

    NPNetscapeFuncs table;

    bool coregraphics = true;      // NPNVsupportsCoreGraphicsBool
    bool cocoa = true;             // NPNVsupportsCocoaBool
    bool throw_on_window = false;  // NPN_GetValue(NPNVWindowNPObject) throws std::bad_alloc
    int model_questions = 0;       // NPN_GetValue calls for the two models
    int invalidations = 0;         // NPN_InvalidateRect
    int timers = 0;                // NPN_ScheduleTimer
    std::map<int, int> models;     // NPN_SetValue: variable to value

    // Live objects with their reference counts.
    std::map<NPObject*, uint32_t> objects;
    int retains = 0;
    int releases = 0;
};

}  // namespace module_test

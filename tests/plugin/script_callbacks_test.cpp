// Callbacks into page script: functions and keys, the plain and the simple function host, and
// callbacks fired from other threads, also once the instance has gone.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>
#include <string>
#include <vector>

#include "plugin/jskey_funchost.h"
#include "plugin/jskey_funchost_simple.h"
#include "plugin/jskey_function.h"
#include "scripting_page.h"
#include "support/log_capture.h"
#include "support/put_setting.h"

using pf_test::ended;
using tirov_test::call;
using tirov_test::calls_of;
using tirov_test::fake_host_ptr;
using tirov_test::fake_page_object;
using tirov_test::fake_page_object_ptr;
using tirov_test::make_page;
using tirov_test::on_worker;
using tirov_test::page_funchost;
using tirov_test::put_setting;

typedef std::vector<std::string> texts;

namespace {

class callbacks : public ::testing::Test {
protected:
    explicit callbacks(tirov_test::road calls = tirov_test::fake_host::held)
        : host(make_page("http://trusted.test/", calls)),
          api(tirov_test::make_api(host)),
          funchost(host),
          function(fake_page_object::make("f", host)) {}

    void install(const PF::variant& object, const PF::variant& simple = PF::variant()) {
        ASSERT_EQ(call(api, "set_jskey_funchost", {object, simple}), "nothing");
    }

    fake_host_ptr host;
    tirovAPIPtr api;
    page_funchost funchost;
    const fake_page_object_ptr function;
};

// The page's calls travel as a browser's do: through the main-thread queue and the GLib main
// loop, which the test runs.
class callbacks_on_the_main_loop : public callbacks {
protected:
    callbacks_on_the_main_loop() : callbacks(tirov_test::fake_host::main_loop) {}
};

// What a member reports for a callback value that is no page object: the conversion's own
// failure.
std::string conversion_error(const PF::variant& callback) {
    try {
        callback.convert_cast<PF::JSObjectPtr>();
    } catch (const PF::bad_variant_cast& e) {
        return std::string("invalid_arguments: Could not convert from ") + e.from + " to " + e.to;
    }
    return "converts";
}

}  // namespace

TEST_F(callbacks, each_kind_of_callback_value_reaches_the_page_after_the_call) {
    install(funchost.object);
    const struct {
        PF::variant callback;
        texts to_function;
        texts to_host;
    } cases[] = {
        {PF::variant(), {}, {}},
        {PF::variant_detail::null(), {}, {}},
        {PF::variant(function), {"[\"1.1.0.0\"]"}, {}},
        {std::string("k"), {}, {"apply_function[\"k\",[\"1.1.0.0\"]]", "release_function[\"k\"]"}},
        {7, {}, {"apply_function[\"7\",[\"1.1.0.0\"]]", "release_function[\"7\"]"}},
        {true, {}, {"apply_function[\"true\",[\"1.1.0.0\"]]", "release_function[\"true\"]"}},
        {2.5, {}, {"apply_function[\"2.5\",[\"1.1.0.0\"]]", "release_function[\"2.5\"]"}},
    };
    for (const auto& c : cases) {
        const std::size_t function_before = function->calls().size();
        const std::size_t host_before = funchost.object->calls().size();
        EXPECT_EQ(call(api, "get_version", {c.callback}), "\"1.1.0.0\"");
        // Never inside the member call: only queued.
        EXPECT_EQ(function->calls().size(), function_before);
        EXPECT_EQ(funchost.object->calls().size(), host_before);
        host->run_pending();
        const texts to_function = calls_of(*function);
        const texts to_host = calls_of(*funchost.object);
        EXPECT_EQ(texts(to_function.begin() + function_before, to_function.end()), c.to_function)
            << pf_test::describe(c.callback);
        EXPECT_EQ(texts(to_host.begin() + host_before, to_host.end()), c.to_host)
            << pf_test::describe(c.callback);
    }
    for (const auto& c : host->page_calls()) EXPECT_EQ(c.delay, 0);
}

TEST_F(callbacks, a_setter_calls_back_with_no_arguments) {
    install(funchost.object);
    EXPECT_EQ(call(api, "set_sample_rate", {8000, "done"}), "nothing");
    EXPECT_EQ(call(api, "set_frames_per_buffer", {512, function}), "nothing");
    host->run_pending();
    EXPECT_EQ(calls_of(*funchost.object),
              (texts{"apply_function[\"done\",[]]", "release_function[\"done\"]"}));
    EXPECT_EQ(calls_of(*function), texts{"[]"});
    EXPECT_EQ(api->GetProperty("sample_rate").convert_cast<double>(), 8000);
}

TEST_F(callbacks, a_key_without_a_function_host_fails_the_member_before_it_runs) {
    EXPECT_EQ(call(api, "set_buffer_count", {3, "k"}),
              "script_error: callback is the key \"k\", but no function host is installed");
    EXPECT_EQ(call(api, "save_record", {PF::VariantMap{{"callback", 7}}}),
              "script_error: callback is the key \"7\", but no function host is installed");
    // The setter did not run, and nothing was queued.
    EXPECT_EQ(api->GetProperty("buffer_count").convert_cast<unsigned long>(), 1u);
    EXPECT_EQ(host->pending(), 0u);

    // A value that is neither a key nor a page object.
    const PF::variant list = PF::VariantList{1, 2};
    EXPECT_EQ(call(api, "get_version", PF::VariantList{list}), conversion_error(list));
    EXPECT_EQ(conversion_error(list).rfind("invalid_arguments: Could not convert from ", 0), 0u);
}

TEST_F(callbacks, a_page_object_that_is_no_function_fails_the_member_before_it_runs) {
    // The page helper calls a callback through its `apply`: a plain object or an array has none.
    const fake_page_object_ptr plain = fake_page_object::make("options", host);
    plain->callable = false;
    const fake_page_object_ptr array = fake_page_object::array("array", {1, 2});
    // An object with a function `apply` of its own is called that way, and so accepted.
    const fake_page_object_ptr applicable = fake_page_object::make("applicable", host);
    applicable->callable = false;
    applicable->set("apply", function);
    const struct {
        const char* member;
        PF::VariantList args;
        const char* outcome;
    } cases[] = {
        {"set_buffer_count", {3, plain}, "script_error: callback is not a function"},
        {"get_version", {array}, "script_error: callback is not a function"},
        {"set_jskey_funchost",
         {funchost.object, false, plain},
         "script_error: callback is not a function"},
        {"save_record",
         {PF::VariantMap{{"callback", plain}}},
         "script_error: callback is not a function"},
        {"post_record",
         {PF::VariantMap{{"on_upload_frame", array}}},
         "script_error: on_upload_frame is not a function"},
        {"get_lang", {applicable}, "\"en_US\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(api, c.member, c.args), c.outcome) << c.member << pf_test::describe(c.args);
    // Nothing ran for the refused calls: no count stored, no upload task. The host is
    // installed before its callback is checked, and stays: only the callback is lost.
    EXPECT_EQ(api->GetProperty("buffer_count").convert_cast<unsigned long>(), 1u);
    EXPECT_EQ(call(api, "get_jskey_funchost"), "page:host");
    EXPECT_EQ(call(api, "cancel_upload", {0}), "false");
    host->run_pending();
    EXPECT_TRUE(plain->calls().empty());
    EXPECT_TRUE(array->calls().empty());
    EXPECT_EQ(calls_of(*applicable), texts{"[\"en_US\"]"});
}

TEST_F(callbacks, the_plain_host_calls_the_configured_members_of_the_host_object) {
    put_setting("js.apply_function", std::string("on_result"));
    put_setting("js.release_function", std::string("forget"));
    page_funchost renamed(host, "call_function", "on_result", "forget");
    install(renamed.object);
    call(api, "get_lang", {"k"});
    host->run_pending();
    // The host object under the default names lacks them: a key is refused at the call.
    install(funchost.object);
    EXPECT_EQ(call(api, "get_lang", {"k"}), "script_error: jskey_funchost get on_result failed");
    put_setting("js.apply_function", boost::none);
    put_setting("js.release_function", boost::none);
    EXPECT_EQ(calls_of(*renamed.object), (texts{"on_result[\"k\",[\"en_US\"]]", "forget[\"k\"]"}));
    EXPECT_TRUE(funchost.object->calls().empty());
    EXPECT_EQ(host->pending(), 0u);

    // A release member that is no function is refused as well; the call member is not needed.
    for (const char* name : {"release_function", "call_function"}) {
        page_funchost partial(host);
        partial.object->SetProperty(name, 5);
        install(partial.object);
        EXPECT_EQ(call(api, "get_lang", {"k"}),
                  name == std::string("call_function")
                      ? "\"en_US\""
                      : "script_error: jskey_funchost get release_function failed");
    }
    host->run_pending();

    // call passes its list through; nothing ever calls the host's functions by themselves.
    tirov::jskey_funchost plain(funchost.object);
    std::string called;
    funchost.object->on_invoke = [&](const std::string& method, const PF::VariantList& args) {
        called = method + pf_test::render(args);
        return PF::variant(std::string("answer"));
    };
    EXPECT_EQ(ended([&] { return plain.call({1, 2}); }), "\"answer\"");
    EXPECT_EQ(called, "call_function[1,2]");
    EXPECT_TRUE(funchost.apply->calls().empty());
}

TEST_F(callbacks, the_simple_host_calls_its_functions_by_themselves) {
    install(funchost.object, true);
    call(api, "get_sample_rate", {"k"});
    host->run_pending();
    EXPECT_TRUE(funchost.object->calls().empty());
    EXPECT_EQ(calls_of(*funchost.apply), texts{"[\"k\",[16000]]"});
    EXPECT_EQ(calls_of(*funchost.release), texts{"[\"k\"]"});

    // The functions were fetched when the host was installed: the page replacing them later
    // changes nothing.
    funchost.object->SetProperty("apply_function", PF::variant_detail::null());
    call(api, "get_sample_rate", {"again"});
    host->run_pending();
    EXPECT_EQ(calls_of(*funchost.apply).back(), "[\"again\",[16000]]");
}

TEST_F(callbacks, the_simple_host_reads_the_configured_property_names) {
    put_setting("js.apply_function", std::string("on_result"));
    page_funchost renamed(host, "call_function", "on_result", "release_function");
    install(renamed.object, true);
    put_setting("js.apply_function", boost::none);
    call(api, "get_lang", {"k"});
    host->run_pending();
    EXPECT_EQ(calls_of(*renamed.apply), texts{"[\"k\",[\"en_US\"]]"});
}

TEST_F(callbacks, a_simple_host_without_its_functions_fails_every_operation) {
    const auto without = [this](const std::string& missing) {
        const fake_page_object_ptr object = fake_page_object::make("host", host);
        for (const char* name : {"call_function", "apply_function", "release_function"})
            if (name != missing) object->set(name, fake_page_object::make(name, host));
        return object;
    };
    // An object there that the page helper cannot call counts as missing.
    const auto not_callable = [&](const std::string& name) {
        const fake_page_object_ptr object = without(name);
        const fake_page_object_ptr plain = fake_page_object::make(name, host);
        plain->callable = false;
        object->set(name, plain);
        return object;
    };
    const struct {
        PF::JSObjectPtr object;
        const char* error;
    } cases[] = {
        {PF::JSObjectPtr(), "script_error: jskey_funchost_simple host empty"},
        {without("call_function"),
         "script_error: jskey_funchost_simple get m_call_function failed"},
        {without("apply_function"),
         "script_error: jskey_funchost_simple get m_apply_function failed"},
        {without("release_function"),
         "script_error: jskey_funchost_simple get m_release_function failed"},
        {not_callable("apply_function"),
         "script_error: jskey_funchost_simple get m_apply_function failed"},
    };
    for (const auto& c : cases) {
        tirov::jskey_funchost_simple simple(c.object);
        EXPECT_EQ(ended([&] { return simple.apply({"k", PF::VariantList()}); }), c.error);
        EXPECT_EQ(ended([&] {
                      simple.release_async({"k"});
                      return PF::variant();
                  }),
                  c.error);
        EXPECT_EQ(ended([&] { return simple.call({}); }), c.error);
    }
    EXPECT_EQ(host->pending(), 0u);

    // A property that is no object at all.
    const fake_page_object_ptr odd = without("apply_function");
    odd->set("apply_function", 5);
    tirov::jskey_funchost_simple simple(odd);
    EXPECT_EQ(ended([&] { return simple.apply({}); }).rfind("bad_variant_cast: ", 0), 0u);
}

TEST_F(callbacks, a_failed_fetch_is_retried_on_the_main_thread_only) {
    const fake_page_object_ptr object = fake_page_object::make("host", host);
    object->set("call_function", funchost.call);
    object->set("apply_function", funchost.apply);
    tirov::jskey_funchost_simple simple(object);  // fetched now: release is missing
    object->set("release_function", funchost.release);

    // Another thread (the audio thread, say) gets the failure without waiting for the page.
    EXPECT_EQ(on_worker([&] {
                  simple.apply_async({"k", PF::VariantList{1}});
              }),
              "script_error: jskey_funchost_simple get m_release_function failed");
    EXPECT_EQ(host->pending(), 0u);
    // The main thread fetches again and finds them now.
    simple.apply_async({"k", PF::VariantList{2}});
    EXPECT_EQ(on_worker([&] { simple.apply_async({"k", PF::VariantList{3}}); }), "nothing");
    host->run_pending();
    EXPECT_EQ(calls_of(*funchost.apply), (texts{"[\"k\",[2]]", "[\"k\",[3]]"}));
}

TEST_F(callbacks, a_simple_host_that_cannot_serve_a_key_fails_the_member_call) {
    const fake_page_object_ptr object = fake_page_object::make("host", host);  // no functions
    install(object, true);
    EXPECT_EQ(call(api, "get_version", {"k"}),
              "script_error: jskey_funchost_simple get m_call_function failed");
    EXPECT_EQ(call(api, "save_record", {PF::VariantMap{{"callback", "k"}}}),
              "script_error: jskey_funchost_simple get m_call_function failed");
    EXPECT_EQ(host->pending(), 0u);
    // Functions put there after the installation are fetched at the next call.
    object->set("call_function", funchost.call);
    object->set("apply_function", funchost.apply);
    object->set("release_function", funchost.release);
    EXPECT_EQ(call(api, "get_version", {"k"}), "\"1.1.0.0\"");
    host->run_pending();
    EXPECT_EQ(calls_of(*funchost.apply), texts{"[\"k\",[\"1.1.0.0\"]]"});

    // Installed with a key of its own that it cannot serve: the call fails, and only the key
    // is lost; the host stays installed.
    const fake_page_object_ptr broken = fake_page_object::make("broken", host);
    EXPECT_EQ(call(api, "set_jskey_funchost", {broken, true, "installed"}),
              "script_error: jskey_funchost_simple get m_call_function failed");
    EXPECT_EQ(call(api, "get_jskey_funchost"), "page:broken");
    EXPECT_EQ(host->pending(), 0u);
}

TEST_F(callbacks, a_key_callback_never_throws_where_the_studio_calls_it) {
    tirov_test::log_capture log{PF::Log::LogLevel_Trace};
    const fake_page_object_ptr object = fake_page_object::make("host", host);  // no functions
    {
        // Made past the member's check, as a worker holds it: apply and release are dropped.
        tirov::jskey_function key(boost::make_shared<tirov::jskey_funchost_simple>(object), "k");
        key.invoke_async({1});
    }
    EXPECT_EQ(host->pending(), 0u);
    const std::string error = "jskey_funchost_simple get m_call_function failed";
    EXPECT_EQ(log.level("callback of jskey k dropped: " + error), "ERROR") << log.text();
    EXPECT_EQ(log.level("release of jskey k dropped: " + error), "ERROR");
}

TEST_F(callbacks, a_plain_host_over_null_refuses_every_operation) {
    install(PF::variant_detail::null());
    EXPECT_EQ(call(api, "get_jskey_funchost"), "null");
    tirov::jskey_funchost plain((PF::JSObjectPtr()));
    for (const auto& operation : std::vector<std::function<void()>>{
             [&] { plain.call({}); }, [&] { plain.call_async({}); }, [&] { plain.apply({}); },
             [&] { plain.apply_async({}); }, [&] { plain.release({}); },
             [&] { plain.release_async({}); }}) {
        EXPECT_EQ(on_worker(operation), "script_error: jskey_funchost host empty");
    }
    EXPECT_EQ(call(api, "get_version", {"k"}), "script_error: jskey_funchost host empty");
    EXPECT_EQ(host->pending(), 0u);
}

TEST_F(callbacks, the_installed_host_object_reads_back_and_null_before_one) {
    EXPECT_EQ(call(api, "get_jskey_funchost", {function}), "null");
    host->run_pending();
    EXPECT_EQ(calls_of(*function), texts{"[null]"});

    for (const bool simple : {false, true}) {
        install(funchost.object, simple);
        EXPECT_EQ(call(api, "get_jskey_funchost"), "page:host");
    }
    // A key given to set_jskey_funchost goes through the host it installs.
    page_funchost second(host);
    install(second.object, true);
    EXPECT_EQ(call(api, "set_jskey_funchost", {funchost.object, PF::variant(), "installed"}),
              "nothing");
    host->run_pending();
    EXPECT_EQ(calls_of(*funchost.object).front(), "apply_function[\"installed\",[]]");
}

TEST_F(callbacks, a_key_callback_keeps_the_host_it_was_made_with) {
    install(funchost.object);
    tirov::function::ptr kept = api->cast_function(std::string("k"));
    page_funchost second(host);
    install(second.object);
    kept->invoke_async({1});
    kept.reset();
    host->run_pending();
    EXPECT_EQ(calls_of(*funchost.object),
              (texts{"apply_function[\"k\",[1]]", "release_function[\"k\"]"}));
    EXPECT_TRUE(second.object->calls().empty());
}

TEST_F(callbacks, synchronous_calls_answer_with_the_page_result) {
    install(funchost.object);
    texts called;
    const auto answer = [&called](int result) {
        return [&called, result](const std::string& method, const PF::VariantList& args) {
            called.push_back(method + pf_test::render(args));
            return PF::variant(result);
        };
    };
    function->on_invoke = answer(11);
    funchost.object->on_invoke = answer(12);
    const tirov::function::ptr f = api->cast_function(function);
    const tirov::function::ptr k = api->cast_function(std::string("k"));
    EXPECT_EQ(ended([&] { return f->invoke({"a"}); }), "11");
    EXPECT_EQ(ended([&] { return k->invoke({"b"}); }), "12");
    EXPECT_EQ(called, (texts{"[\"a\"]", "apply_function[\"k\",[\"b\"]]"}));
    EXPECT_EQ(host->pending(), 0u);
}

TEST_F(callbacks_on_the_main_loop, calls_from_workers_reach_the_page_in_their_order) {
    install(funchost.object);
    // A worker's progress calls, then its completion, through a key; another worker's through a
    // function. Each key function is released on its worker after its last call.
    const int n = 200;
    tirov::function::ptr k = api->cast_function(7);
    const tirov::function::ptr f = api->cast_function(function);
    tirov_test::loop_worker keys([&] {
        for (int i = 0; i < n; ++i) k->invoke_async({i});
        k->invoke_async({true, "done"});
        k.reset();
    });
    tirov_test::loop_worker functions([&] {
        for (int i = 0; i < n; ++i) f->invoke_async({i});
    });
    ASSERT_TRUE(keys.finish());
    ASSERT_TRUE(functions.finish());
    ASSERT_TRUE(tirov_test::run_until(*host, [&] {
        return funchost.object->calls().size() == n + 2u && function->calls().size() == n + 0u;
    }));

    texts expected_keys, expected_functions;
    for (int i = 0; i < n; ++i) {
        expected_keys.push_back("apply_function[\"7\",[" + std::to_string(i) + "]]");
        expected_functions.push_back("[" + std::to_string(i) + "]");
    }
    expected_keys.push_back("apply_function[\"7\",[true,\"done\"]]");
    expected_keys.push_back("release_function[\"7\"]");
    EXPECT_EQ(calls_of(*funchost.object), expected_keys);
    EXPECT_EQ(calls_of(*function), expected_functions);
    for (const auto& c : host->page_calls()) EXPECT_EQ(c.delay, 0);
}

TEST_F(callbacks_on_the_main_loop,
       callbacks_from_a_worker_after_the_instance_has_gone_are_dropped) {
    tirov_test::log_capture log{PF::Log::LogLevel_Trace};
    install(funchost.object);
    const tirov::function::ptr f = api->cast_function(function);
    tirov::function::ptr k = api->cast_function(std::string("k"));

    // The instance goes as a browser ends it: the host shuts down, then the scripting object.
    host->shutdown();
    api.reset();
    EXPECT_EQ(on_worker([&] {
                  f->invoke_async({1});
                  k->invoke_async({2});
              }),
              "nothing");
    tirov_test::run_until(
        *host, [] { return false; }, std::chrono::milliseconds(50));

    // Then the host itself goes: the page objects see it gone.
    boost::weak_ptr<tirov_test::fake_host> weak_host = host;
    host.reset();
    ASSERT_TRUE(weak_host.expired());
    EXPECT_EQ(on_worker([&] {
                  f->invoke_async({3});
                  k->invoke_async({4});
                  k.reset();
              }),
              "nothing");
    EXPECT_TRUE(function->calls().empty());
    EXPECT_TRUE(funchost.object->calls().empty());
    EXPECT_EQ(log.level("callback dropped: Cannot invoke asynchronously"), "ERROR") << log.text();
    EXPECT_EQ(log.count("callback of jskey k dropped: Cannot invoke asynchronously"), 1);
    EXPECT_EQ(log.count("release of jskey k dropped: Cannot invoke asynchronously"), 1);
}

/*
 * Plays the browser for the plug-in: it takes calls meant for the main thread, records evaluated
 * scripts and lets the page helper call back. _scheduleAsyncCall puts each accepted call either in
 * m_queue, which run_pending empties, or in the OneShotManager. A script that is exactly the
 * helper's text puts a callable object on the window, and invoking that object records a page_call
 * and then calls the target. m_mutex guards the queue and the records, and is released before
 * outside code runs.
 */
#include "support/fake_host.h"

#include <boost/make_shared.hpp>
#include <stdexcept>

#include "PluginCore/Mac/OneShotManager.h"
#include "ScriptingCore/DOM/Window.h"
#include "runloop/glib_source.h"

namespace tirov_test {

namespace {

// The page helper's text as the page expects it: "window.__PF_CALL_<digits>" and then this,
// with the same digits in place of "@".
const std::string helper_start = "window.__PF_CALL_";
const std::string helper_rest =
    " = function(delay, f, args, fname) {   var helper = window.__PF_CALL_@, method = "
    "arguments.length != 3;   return setTimeout(function() {       if (helper && "
    "helper.retired) return;       if (method) f[fname].apply(f, args); else f.apply(null, "
    "args);   }, delay);};";

// The helper's name when `script` is the helper's text, else "".
std::string helper_name(const std::string& script) {
    if (script.compare(0, helper_start.size(), helper_start) != 0) return "";
    std::size_t end = helper_start.size();
    while (end < script.size() && script[end] >= '0' && script[end] <= '9') ++end;
    // At least one digit is needed.
    if (end == helper_start.size()) return "";
    const std::string digits = script.substr(helper_start.size(), end - helper_start.size());
    std::string rest = helper_rest;
    rest.replace(rest.find('@'), 1, digits);
    if (script.compare(end, std::string::npos, rest) != 0) return "";
    return script.substr(std::string("window.").size(), end - std::string("window.").size());
}

// A page timer's call: what page script does when the timer fires; its errors stay in the page.
void call_page(const PF::JSObjectPtr& func, const std::string& fname, const PF::VariantList& args) {
    try {
        func->Invoke(fname, args);
    } catch (const std::exception&) {
    }
}

}  // namespace

// The window is made after the host because it needs a shared pointer to it. It keeps that pointer
// weakly, so host and window do not hold each other alive.
boost::shared_ptr<fake_host> fake_host::make(road calls) {
    const boost::shared_ptr<fake_host> host = boost::make_shared<fake_host>(calls);
    host->m_window = fake_page_object::make("window", host);
    return host;
}

fake_host::fake_host(road calls) : m_road(calls) {
    if (m_road == main_loop) {
        PF::OneShotManager::getInstance().npp_register(this);
        m_registered = true;
    }
}

// Errors from the shutdown are dropped, because an exception leaving a destructor would end the
// program.
fake_host::~fake_host() {
    if (!isShutDown()) {
        try {
            shutdown();
        } catch (...) {
        }
    }
    // Still set only when the shutdown threw before it left the queue.
    if (m_registered) PF::OneShotManager::getInstance().npp_unregister(this);
    // What is left in the held queue was run at shutdown: its records go with the host.
    m_queue.clear();
}

void fake_host::shutdown() {
    PF::BrowserHost::shutdown();
    // As the instance's teardown does: after the host, the instance leaves the queue.
    if (m_registered) PF::OneShotManager::getInstance().npp_unregister(this);
    // Keeps the destructor from leaving the queue a second time.
    m_registered = false;
}

// The call is taken out under the lock but run without it: it may schedule another call, which
// locks the same mutex and would otherwise block for good. Being removed first, a call that throws
// is not run again by the next run_pending.
std::size_t fake_host::run_pending() {
    std::size_t ran = 0;
    for (;;) {
        queued_call call;
        {
            boost::mutex::scoped_lock lock(m_mutex);
            if (m_queue.empty()) return ran;
            call = m_queue.front();
            m_queue.pop_front();
        }
        ++ran;
        call.first(call.second);
    }
}

std::size_t fake_host::pending() const {
    boost::mutex::scoped_lock lock(m_mutex);
    return m_queue.size();
}

std::vector<std::string> fake_host::scripts() const {
    boost::mutex::scoped_lock lock(m_mutex);
    return m_scripts;
}

std::vector<fake_host::page_call> fake_host::page_calls() const {
    boost::mutex::scoped_lock lock(m_mutex);
    return m_page_calls;
}

PF::DOM::WindowPtr fake_host::getDOMWindow() {
    return PF::DOM::Window::create(m_window);
}

PF::DOM::DocumentPtr fake_host::getDOMDocument() {
    const PF::DOM::WindowPtr window = getDOMWindow();
    // Without a window there is no document to ask for.
    return window ? window->getDocument() : PF::DOM::DocumentPtr();
}

// The text is recorded before it is looked at, so scripts() also shows texts that define nothing
// and those given while page_scripts is false.
void fake_host::evaluateJavaScript(const std::string& script) {
    if (!m_window) throw std::runtime_error("Cannot find HTML window");
    {
        boost::mutex::scoped_lock lock(m_mutex);
        m_scripts.push_back(script);
    }
    const std::string name = helper_name(script);
    if (name.empty() || !page_scripts) return;
    const fake_page_object_ptr helper = fake_page_object::make(name, shared_from_this());
    // The host owns the window and the window will own this helper, so a shared pointer here would
    // close a circle and keep all three alive.
    const boost::weak_ptr<fake_host> page =
        boost::static_pointer_cast<fake_host>(shared_from_this());
    // function(delay, f, args[, fname]): picks its form by its number of arguments.
    helper->on_invoke = [page](const std::string&, const PF::VariantList& args) -> PF::variant {
        const boost::shared_ptr<fake_host> host = page.lock();
        if (!host) throw PF::script_error("page gone");
        // Three arguments mean a plain function, stored with an empty name; with four, the last is
        // the name of the method to call on the object.
        const page_call call{
            args.at(0).convert_cast<int>(), args.at(1).convert_cast<PF::JSObjectPtr>(),
            args.size() == 3 ? std::string() : args.at(3).convert_cast<std::string>()};
        const PF::VariantList callArgs = args.at(2).convert_cast<PF::VariantList>();
        const int timer = host->page_helper_called(call);
        // On this road the target runs before the helper returns, so the caller gets the timer's
        // id only afterwards, and the delay is merely recorded.
        if (host->m_road == held) {
            call_page(call.func, call.fname, callArgs);
        } else {
            // The lambda copies the call and its arguments, since it runs after this function has
            // returned.
            tirov::platform::glib_source::attach_once(
                tirov::platform::glib_source::new_timeout(std::chrono::milliseconds(call.delay)),
                [call, callArgs] { call_page(call.func, call.fname, callArgs); });
        }
        return timer;
    };
    // Evaluating the same text again replaces the earlier helper under that name.
    m_window->SetProperty(name, PF::JSObjectPtr(helper));
}

// The id is the number of calls recorded so far, so the first is 1 and ids do not repeat within a
// host.
int fake_host::page_helper_called(const page_call& call) {
    boost::mutex::scoped_lock lock(m_mutex);
    m_page_calls.push_back(call);
    return static_cast<int>(m_page_calls.size());
}

// False means the call was not taken and func will not run, so userData remains the caller's
// concern.
bool fake_host::_scheduleAsyncCall(void (*func)(void*), void* userData) const {
    if (m_refuse || isShutDown()) return false;
    if (m_road == main_loop) {
        // getContextID() gives the same pointer the constructor registered, which is how the queue
        // knows the instance.
        PF::OneShotManager::getInstance().npp_scheduleAsyncCallback(getContextID(), func, userData);
        return true;
    }
    boost::mutex::scoped_lock lock(m_mutex);
    m_queue.emplace_back(func, userData);
    return true;
}

}  // namespace tirov_test

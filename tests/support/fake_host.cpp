#include "support/fake_host.h"

#include <boost/make_shared.hpp>

#include "ScriptingCore/JSObject.h"

namespace tirov_test {

boost::shared_ptr<fake_host> fake_host::make() {
    return boost::make_shared<fake_host>();
}

fake_host::~fake_host() {
    for (;;) {
        try {
            if (run_pending() == 0) return;
        } catch (...) {
            // the failed call's record is freed; go on with the rest
        }
    }
}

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

void fake_host::shut_down() {
    m_refuse = true;
    m_shut_down = true;
    run_pending();
}

int fake_host::delayedInvoke(const int delay, const PF::JSObjectPtr& func,
                             const PF::VariantList& args, const std::string& fname) {
    if (m_shut_down) return -1;
    {
        boost::mutex::scoped_lock lock(m_mutex);
        m_page_calls.push_back(page_call{delay, func});
    }
    func->Invoke(fname, args);
    return 1;
}

std::vector<fake_host::page_call> fake_host::page_calls() const {
    boost::mutex::scoped_lock lock(m_mutex);
    return m_page_calls;
}

bool fake_host::_scheduleAsyncCall(void (*func)(void*), void* userData) const {
    if (m_refuse) return false;
    boost::mutex::scoped_lock lock(m_mutex);
    m_queue.emplace_back(func, userData);
    return true;
}

}  // namespace tirov_test

#include "ScriptingCore/BrowserHost.h"

namespace PF {

BrowserHost::BrowserHost() : m_threadId(boost::this_thread::get_id()) {}

BrowserHost::~BrowserHost() {}

bool BrowserHost::isMainThread() const {
    return boost::this_thread::get_id() == m_threadId;
}

bool BrowserHost::ScheduleAsyncCall(void (*func)(void*), void* userData) const {
    return _scheduleAsyncCall(func, userData);
}

}  // namespace PF

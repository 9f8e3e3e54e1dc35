/*
 * Counts the calls in progress on an instance and, when the last one ends, carries out a
 * destruction that had to wait.
 */
#include "host/instance_call.h"

#include <exception>

#include "host/browser.h"

namespace tirov_host {

instance_call::instance_call(browser& owner, NPP npp)
    : m_browser(owner), m_instance(npp ? owner.instances().find(npp) : nullptr) {
    if (m_instance) m_instance->enter_call();
}

instance_call::~instance_call() {
    if (!m_instance || m_instance->leave_call() > 0) return;
    // Skips an instance nobody asked to destroy, and one whose destruction has already begun.
    if (!m_instance->going() || m_instance->destroy_started()) return;
    // An exception leaving a destructor would terminate the process.
    try {
        m_browser.destroy_instance(*m_instance);
    } catch (const std::exception& e) {
        m_browser.output().err_line(std::string("tirov_host: internal error destroying ") +
                                    m_instance->name() + ": " + e.what());
    } catch (...) {
        m_browser.output().err_line("tirov_host: internal error destroying " + m_instance->name());
    }
}

}  // namespace tirov_host

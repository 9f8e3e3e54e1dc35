/*
 * Keeps the host object for the derived function hosts and reads the three member names from the
 * settings. The accessors here take no lock, so a derived class whose host may be replaced while
 * other threads use it must override both.
 */
#include "plugin/jskey_funchost_base.h"

#include "core/settings/settings.h"

namespace tirov {

namespace {

// With "js.apply_function" unset, for example, the name is "apply_function".
std::string configured_name(const char* key, const char* default_name) {
    return settings::get_from_data<std::string>(settings::instance().data, key, default_name);
}

}  // namespace

jskey_funchost_base::jskey_funchost_base(const PF::JSObjectPtr& host) : m_host(host) {}

jskey_funchost_base::~jskey_funchost_base() {}

PF::JSObjectPtr jskey_funchost_base::get_host() const {
    return m_host;
}

void jskey_funchost_base::set_host(const PF::JSObjectPtr& host) {
    m_host = host;
}

std::string jskey_funchost_base::get_call_function() {
    return configured_name("js.call_function", "call_function");
}

std::string jskey_funchost_base::get_apply_function() {
    return configured_name("js.apply_function", "apply_function");
}

std::string jskey_funchost_base::get_release_function() {
    return configured_name("js.release_function", "release_function");
}

}  // namespace tirov

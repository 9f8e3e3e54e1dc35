/*
 * Supplies the default half of a scriptable object. Wide-name calls are converted to UTF-8 and
 * re-enter the virtual narrow form, so they end in the subclass's override where there is one.
 * Event registration has no default behaviour and throws until a subclass overrides it.
 */
#include "ScriptingCore/JSAPI.h"

#include "ScriptingCore/utf8_tools.h"

namespace PF {

JSAPI::~JSAPI() {}

void JSAPI::registerEventMethod(const std::string&, JSObjectPtr&) {
    // The wide form ends here too, so overriding this narrow form is enough to accept events under
    // both.
    throw script_error("Not implemented");
}
void JSAPI::registerEventMethod(const std::wstring& name, JSObjectPtr& event) {
    registerEventMethod(wstring_to_utf8(name), event);
}
void JSAPI::unregisterEventMethod(const std::string&, JSObjectPtr&) {
    throw script_error("Not implemented");
}
void JSAPI::unregisterEventMethod(const std::wstring& name, JSObjectPtr& event) {
    unregisterEventMethod(wstring_to_utf8(name), event);
}
void JSAPI::registerEventInterface(const JSObjectPtr&) {
    throw script_error("Not implemented");
}
void JSAPI::unregisterEventInterface(const JSObjectPtr&) {
    throw script_error("Not implemented");
}

void JSAPI::getMemberNames(std::vector<std::wstring>& names) const {
    // Cleared before the virtual call, so if that call throws, the caller is left with an empty
    // list and not a stale one.
    names.clear();
    std::vector<std::string> narrow;
    getMemberNames(narrow);
    names.reserve(narrow.size());
    for (const std::string& name : narrow) names.push_back(utf8_to_wstring(name));
}
void JSAPI::getMemberNames(std::vector<std::wstring>* names) const {
    // The pointer is dereferenced untested, so it must not be null.
    getMemberNames(*names);
}
void JSAPI::getMemberNames(std::vector<std::string>* names) const {
    getMemberNames(*names);
}

bool JSAPI::HasMethod(const std::wstring& name) const {
    return HasMethod(wstring_to_utf8(name));
}
bool JSAPI::HasMethodObject(const std::wstring& name) const {
    return HasMethodObject(wstring_to_utf8(name));
}
bool JSAPI::HasProperty(const std::wstring& name) const {
    return HasProperty(wstring_to_utf8(name));
}
JSAPIPtr JSAPI::GetMethodObject(const std::wstring& name) {
    return GetMethodObject(wstring_to_utf8(name));
}
variant JSAPI::GetProperty(const std::wstring& name) {
    return GetProperty(wstring_to_utf8(name));
}
void JSAPI::SetProperty(const std::wstring& name, const variant& value) {
    SetProperty(wstring_to_utf8(name), value);
}
void JSAPI::RemoveProperty(const std::wstring& name) {
    RemoveProperty(wstring_to_utf8(name));
}
variant JSAPI::Invoke(const std::wstring& name, const VariantList& args) {
    return Invoke(wstring_to_utf8(name), args);
}

}  // namespace PF

#include "ScriptingCore/JSFunction.h"

#include "ScriptingCore/scoped_zonelock.h"
#include "ScriptingCore/utf8_tools.h"

namespace PF {

JSFunction::JSFunction(const JSAPIWeakPtr& obj, const std::string& func, const int zone)
    : JSAPIAuto(zone, func + "()"), m_apiWeak(obj), m_methodName(func) {
    init();
}

JSFunction::JSFunction(const JSAPIWeakPtr& obj, const std::wstring& func, const int zone)
    : JSFunction(obj, wstring_to_utf8(func), zone) {}

JSFunction::~JSFunction() {}

void JSFunction::init() {
    // A function's members are never handed out as further functions, and none of the names
    // reserved on ordinary objects is reserved here.
    m_allowMethodObjects = false;
    m_reserveElementNames = false;
}

bool JSFunction::HasMethod(const std::string& methodName) const {
    if (methodName.empty() || methodName == "call" || methodName == "apply") return true;
    return JSAPIAuto::HasMethod(methodName);
}

bool JSFunction::HasMethodObject(const std::string&) const {
    return false;
}

bool JSFunction::HasProperty(const std::string& propName) const {
    if (propName == "call" || propName == "apply") return false;
    return JSAPIAuto::HasProperty(propName);
}

variant JSFunction::Invoke(const std::string& methodName, const VariantList& args) {
    // apply converts a page array (page script) before exec reads this object's members, and
    // the page may let go of this function meanwhile.
    const JSAPIPtr self = weak_from_this().lock();
    if (methodName.empty()) return exec(args);
    if (methodName == "call") return call(args);
    if (methodName == "apply") return apply(args);
    return JSAPIAuto::Invoke(methodName, args);
}

variant JSFunction::exec(const VariantList& args) {
    const JSAPIPtr target = m_apiWeak.lock();
    if (!target) throw script_error("Invalid JSAPI object");
    const scoped_zonelock zonelock(target, getZone());
    return target->Invoke(m_methodName, args);
}

variant JSFunction::call(const VariantList& args) {
    if (args.size() < 2) return exec(VariantList());
    return exec(VariantList(args.begin() + 1, args.end()));
}

variant JSFunction::apply(const VariantList& args) {
    VariantList list;
    if (args.size() >= 2) {
        try {
            list = args[1].convert_cast<VariantList>();
        } catch (const bad_variant_cast& e) {
            throw invalid_arguments(detail::could_not_convert_message(e));
        }
    }
    return exec(list);
}

}  // namespace PF

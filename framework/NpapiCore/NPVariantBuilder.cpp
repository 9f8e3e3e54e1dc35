#include "NpapiCore/NPVariantBuilder.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "NpapiCore/NPJavascriptObject.h"
#include "NpapiCore/NPObjectAPI.h"
#include "NpapiCore/NpapiBrowserHost.h"
#include "PluginAuto/log4cplus/Log.h"
#include "ScriptingCore/DOM/Window.h"

namespace PF {
namespace Npapi {

namespace {

NPVariant voidVariant() {
    NPVariant result;
    VOID_TO_NPVARIANT(result);
    return result;
}

NPVariant nullVariant() {
    NPVariant result;
    NULL_TO_NPVARIANT(result);
    return result;
}

// An object value that carries `object`'s reference for the receiver; Null without an object.
NPVariant objectVariant(NPObject* object) {
    if (!object) return nullVariant();
    NPVariant result;
    OBJECT_TO_NPVARIANT(object, result);
    return result;
}

// The browser object behind a page-object handle, with one more reference; null when the
// object is no such handle (or a handle without an object).
NPObject* retainedPageObject(const NpapiBrowserHostPtr& host, const JSAPIPtr& object) {
    const NPObjectAPI* handle = dynamic_cast<const NPObjectAPI*>(object.get());
    if (!handle || !handle->getNPObject()) return nullptr;
    return host->RetainObject(handle->getNPObject());
}

// The page object of a handle, with a reference for the receiver (the handle gives up its
// own when it goes).
NPVariant handOver(const NpapiBrowserHostPtr& host, const NPObjectAPIPtr& handle) {
    if (!handle || !handle->getNPObject()) return nullVariant();
    return objectVariant(host->RetainObject(handle->getNPObject()));
}

// `text` in memory from the browser's allocator; Void (logged) when the browser gives none.
NPVariant textVariant(const NpapiBrowserHostPtr& host, const std::string& text) {
    char* buffer = text.size() < UINT32_MAX
                       ? static_cast<char*>(host->MemAlloc(static_cast<uint32_t>(text.size() + 1)))
                       : nullptr;
    if (!buffer) {
        Log::error("NpapiBrowserHost",
                   "No browser memory for a text of " + std::to_string(text.size()) +
                       " bytes: it crosses as undefined",
                   __FILE__, __LINE__, __func__);
        return voidVariant();
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    NPVariant result;
    STRINGN_TO_NPVARIANT(buffer, text.size(), result);
    return result;
}

// An integer that crosses as decimal text: the same digits as the general text conversion,
// which writes through a stream in the classic locale, without making a stream on every call.
template <class Integer>
NPVariant decimalText(const NpapiBrowserHostPtr& host, const variant& var) {
    return textVariant(host, std::to_string(var.cast<Integer>()));
}

}  // namespace

template <>
NPVariant makeNPVariant<bool>(const NpapiBrowserHostPtr&, const variant& var) {
    NPVariant result;
    BOOLEAN_TO_NPVARIANT(var.convert_cast<bool>(), result);
    return result;
}

template <>
NPVariant makeNPVariant<int>(const NpapiBrowserHostPtr&, const variant& var) {
    NPVariant result;
    INT32_TO_NPVARIANT(var.convert_cast<int>(), result);
    return result;
}

template <>
NPVariant makeNPVariant<double>(const NpapiBrowserHostPtr&, const variant& var) {
    NPVariant result;
    DOUBLE_TO_NPVARIANT(var.convert_cast<double>(), result);
    return result;
}

template <>
NPVariant makeNPVariant<std::string>(const NpapiBrowserHostPtr& host, const variant& var) {
    return textVariant(host, var.convert_cast<std::string>());
}

template <>
NPVariant makeNPVariant<std::wstring>(const NpapiBrowserHostPtr& host, const variant& var) {
    // The text conversion gives a wide string as UTF-8.
    return makeNPVariant<std::string>(host, var);
}

template <>
NPVariant makeNPVariant<variant_detail::null>(const NpapiBrowserHostPtr&, const variant&) {
    return nullVariant();
}

template <>
NPVariant makeNPVariant<variant_detail::empty>(const NpapiBrowserHostPtr&, const variant&) {
    return voidVariant();
}

template <>
NPVariant makeNPVariant<VariantList>(const NpapiBrowserHostPtr& host, const variant& var) {
    const NPObjectAPIPtr array =
        boost::dynamic_pointer_cast<NPObjectAPI>(host->getDOMWindow()->createArray());
    if (!array) return nullVariant();
    for (const variant& element : var.cast<VariantList>())
        array->Invoke("push", VariantList(1, element));
    return handOver(host, array);
}

template <>
NPVariant makeNPVariant<VariantMap>(const NpapiBrowserHostPtr& host, const variant& var) {
    const NPObjectAPIPtr object =
        boost::dynamic_pointer_cast<NPObjectAPI>(host->getDOMWindow()->createMap());
    if (!object) return nullVariant();
    for (const auto& entry : var.cast<VariantMap>()) object->SetProperty(entry.first, entry.second);
    return handOver(host, object);
}

template <>
NPVariant makeNPVariant<JSAPIPtr>(const NpapiBrowserHostPtr& host, const variant& var) {
    const JSAPIPtr object = var.cast<JSAPIPtr>();
    if (!object) return nullVariant();
    if (dynamic_cast<const NPObjectAPI*>(object.get()))
        return objectVariant(retainedPageObject(host, object));
    // The page keeps the object alive for as long as it holds the page-visible object.
    return objectVariant(host->getJSAPIWrapper(object, true));
}

template <>
NPVariant makeNPVariant<JSAPIWeakPtr>(const NpapiBrowserHostPtr& host, const variant& var) {
    const JSAPIWeakPtr weak = var.cast<JSAPIWeakPtr>();
    const JSAPIPtr object = weak.lock();
    if (!object) return nullVariant();
    if (dynamic_cast<const NPObjectAPI*>(object.get()))
        return objectVariant(retainedPageObject(host, object));
    // The page does not keep the object alive.
    return objectVariant(host->getJSAPIWrapper(weak, false));
}

template <>
NPVariant makeNPVariant<JSObjectPtr>(const NpapiBrowserHostPtr& host, const variant& var) {
    const JSObjectPtr object = var.cast<JSObjectPtr>();
    if (!object) return nullVariant();
    if (dynamic_cast<const NPObjectAPI*>(object.get()))
        return objectVariant(retainedPageObject(host, object));
    return objectVariant(NPJavascriptObject::NewObject(host, JSAPIWeakPtr(object), true));
}

const NPVariantBuilderMap& getNPVariantBuilderMap() {
    static const NPVariantBuilderMap builders = [] {
        NPVariantBuilderMap map;
        const auto add = [&map](const std::type_info& type, NPVariantBuilder builder) {
            map.emplace(std::type_index(type), builder);
        };
        add(typeid(bool), &makeNPVariant<bool>);
        add(typeid(char), &makeNPVariant<int>);
        add(typeid(unsigned char), &makeNPVariant<int>);
        add(typeid(short), &makeNPVariant<int>);
        add(typeid(unsigned short), &makeNPVariant<int>);
        add(typeid(int), &makeNPVariant<int>);
        // Unsigned 32-bit and all 64-bit integers reach page script as decimal text.
        add(typeid(unsigned int), &decimalText<unsigned int>);
        add(typeid(long), &decimalText<long>);
        add(typeid(unsigned long), &decimalText<unsigned long>);
        add(typeid(long long), &decimalText<long long>);
        add(typeid(unsigned long long), &decimalText<unsigned long long>);
        add(typeid(float), &makeNPVariant<double>);
        add(typeid(double), &makeNPVariant<double>);
        add(typeid(std::string), &makeNPVariant<std::string>);
        add(typeid(std::wstring), &makeNPVariant<std::wstring>);
        add(typeid(variant_detail::null), &makeNPVariant<variant_detail::null>);
        add(typeid(variant_detail::empty), &makeNPVariant<variant_detail::empty>);
        add(typeid(VariantList), &makeNPVariant<VariantList>);
        add(typeid(VariantMap), &makeNPVariant<VariantMap>);
        add(typeid(JSAPIPtr), &makeNPVariant<JSAPIPtr>);
        add(typeid(JSAPIWeakPtr), &makeNPVariant<JSAPIWeakPtr>);
        add(typeid(JSObjectPtr), &makeNPVariant<JSObjectPtr>);
        return map;
    }();
    return builders;
}

}  // namespace Npapi
}  // namespace PF

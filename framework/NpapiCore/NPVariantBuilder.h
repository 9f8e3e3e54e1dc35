#pragma once

#include <boost/shared_ptr.hpp>
#include <map>
#include <typeindex>

#include "ScriptingCore/variant.h"
#include "npapi/npapi_runtime.h"

namespace PF {
namespace Npapi {

class NpapiBrowserHost;
typedef boost::shared_ptr<NpapiBrowserHost> NpapiBrowserHostPtr;

// The builders of browser values, one per kind of result: makeNPVariant<T> turns a variant that
// holds a T (or, for numbers and texts, a type that converts to one) into an NPVariant whose
// string or object the receiver owns. Main thread.
template <class T>
NPVariant makeNPVariant(const NpapiBrowserHostPtr& host, const variant& var);

template <>
NPVariant makeNPVariant<bool>(const NpapiBrowserHostPtr& host, const variant& var);
template <>
NPVariant makeNPVariant<int>(const NpapiBrowserHostPtr& host, const variant& var);
template <>
NPVariant makeNPVariant<double>(const NpapiBrowserHostPtr& host, const variant& var);
// Text in memory from the browser's allocator; Void (logged) when the browser gives none.
template <>
NPVariant makeNPVariant<std::string>(const NpapiBrowserHostPtr& host, const variant& var);
template <>
NPVariant makeNPVariant<std::wstring>(const NpapiBrowserHostPtr& host, const variant& var);
template <>
NPVariant makeNPVariant<variant_detail::null>(const NpapiBrowserHostPtr& host, const variant& var);
template <>
NPVariant makeNPVariant<variant_detail::empty>(const NpapiBrowserHostPtr& host, const variant& var);
// A new page array or object, filled element by element ("Cannot find HTML window" without a
// window).
template <>
NPVariant makeNPVariant<VariantList>(const NpapiBrowserHostPtr& host, const variant& var);
template <>
NPVariant makeNPVariant<VariantMap>(const NpapiBrowserHostPtr& host, const variant& var);
// The page object behind a handle, or the page-visible object of a scriptable object; Null
// for none.
template <>
NPVariant makeNPVariant<JSAPIPtr>(const NpapiBrowserHostPtr& host, const variant& var);
template <>
NPVariant makeNPVariant<JSAPIWeakPtr>(const NpapiBrowserHostPtr& host, const variant& var);
template <>
NPVariant makeNPVariant<JSObjectPtr>(const NpapiBrowserHostPtr& host, const variant& var);

typedef NPVariant (*NPVariantBuilder)(const NpapiBrowserHostPtr& host, const variant& var);
typedef std::map<std::type_index, NPVariantBuilder> NPVariantBuilderMap;

// The builder for each held type that crosses to the browser; made once, on first use, and
// only read afterwards. A type without a row crosses as Void.
const NPVariantBuilderMap& getNPVariantBuilderMap();

}  // namespace Npapi
}  // namespace PF

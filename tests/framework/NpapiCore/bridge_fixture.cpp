/*
 * Lets a test act as the browser towards the bridge: it opens a page with the linked module,
 * builds NPVariant arguments and turns results into text. The host is borrowed from the page's
 * first instance and given back before the page is finished in TearDown.
 */
#include "bridge_fixture.h"

#include <boost/make_shared.hpp>
#include <sstream>

namespace bridge_test {

// Throws when the page does not open or has no plug-in instance.
bridge_fixture::bridge_fixture() : m_page(std::make_unique<page_run>()) {
    m_host = m_page->instance().host;
}

void bridge_fixture::TearDown() {
    // The fixture's reference goes first, so that it does not keep the host alive while the page
    // closes.
    m_host.reset();
    EXPECT_EQ(m_page->finish(), 0) << m_page->output();
}

NPIdentifier bridge_fixture::id(const std::string& name) const {
    return m_host->GetStringIdentifier(name.c_str());
}

NPIdentifier bridge_fixture::index(int32_t number) const {
    return m_host->GetIntIdentifier(number);
}

NPVariant bridge_fixture::int32(int32_t value) {
    NPVariant v;
    INT32_TO_NPVARIANT(value, v);
    return v;
}

NPVariant bridge_fixture::number(double value) {
    NPVariant v;
    DOUBLE_TO_NPVARIANT(value, v);
    return v;
}

// The variant points at the caller's characters without copying them, so they must outlive it; the
// length comes from strlen, so null is not allowed.
NPVariant bridge_fixture::text(const char* value) {
    NPVariant v;
    STRINGZ_TO_NPVARIANT(value, v);
    return v;
}

NPVariant bridge_fixture::object(NPObject* value) {
    NPVariant v;
    OBJECT_TO_NPVARIANT(value, v);
    return v;
}

NPVariant bridge_fixture::null() {
    NPVariant v;
    NULL_TO_NPVARIANT(v);
    return v;
}

NPVariant bridge_fixture::none() {
    NPVariant v;
    VOID_TO_NPVARIANT(v);
    return v;
}

// The text is built before the release, which may free the string it reads. Doubles print with six
// significant digits, so 2.5 gives "Double 2.5" but 5000000000 gives "Double 5e+09".
std::string bridge_fixture::take(NPVariant& result) const {
    std::ostringstream out;
    switch (result.type) {
        case NPVariantType_Void:
            out << "Void";
            break;
        case NPVariantType_Null:
            out << "Null";
            break;
        case NPVariantType_Bool:
            out << "Bool " << (result.value.boolValue ? "true" : "false");
            break;
        case NPVariantType_Int32:
            out << "Int32 " << result.value.intValue;
            break;
        case NPVariantType_Double:
            out << "Double " << result.value.doubleValue;
            break;
        case NPVariantType_String:
            out << "String "
                << std::string(result.value.stringValue.UTF8Characters,
                               result.value.stringValue.UTF8Length);
            break;
        case NPVariantType_Object:
            out << "Object";
            break;
    }
    m_host->ReleaseVariantValue(&result);
    // A second take then reads "Void" instead of a released value.
    VOID_TO_NPVARIANT(result);
    return out.str();
}

// The exception and the result are both taken before the answer is looked at, so neither is left
// for the next call; result must be initialised even for a refusal. With "deliberate" pending, a
// Void result reads "throws deliberate" and an Int32 5 reads "throws deliberate over Int32 5".
std::string bridge_fixture::seen(bool answered, NPVariant& result) {
    std::string message;
    const bool pending = m_page->take_exception(&message);
    const std::string value = take(result);
    if (!answered) return pending ? "refused, " + message + " pending" : "refused";
    return pending ? "throws " + message + (value == "Void" ? "" : " over " + value) : value;
}

std::string bridge_fixture::exception() const {
    std::string message;
    return m_page->take_exception(&message) ? message : "(none)";
}

void bridge_fixture::evaluate(const std::string& script) const {
    m_host->evaluateJavaScript(script);
}

// Uses the NPP of m_host, so it must be called before TearDown drops that pointer.
PF::Npapi::NpapiBrowserHostPtr bridge_fixture::other_host(const NPNetscapeFuncs& table) const {
    const auto other =
        boost::make_shared<PF::Npapi::NpapiBrowserHost>(&linked_module::module(), m_host->getNPP());
    other->setBrowserFuncs(&table);
    return other;
}

}  // namespace bridge_test

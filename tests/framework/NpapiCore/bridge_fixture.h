#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "NpapiCore/NpapiBrowserHost.h"
#include "page_run.h"

namespace bridge_test {

// A page of the project's host with the linked module, and the browser's side of calls into
// the bridge: identifiers, arguments and readable results. Every test ends with the host's
// verdict: no rule of the interface broken, no object and no memory left over.
class bridge_fixture : public ::testing::Test {
protected:
    bridge_fixture();
    void TearDown() override;

    const PF::Npapi::NpapiBrowserHostPtr& host() const { return m_host; }
    page_run& page() { return *m_page; }

    NPIdentifier id(const std::string& name) const;
    NPIdentifier index(int32_t number) const;

    // Arguments the browser lends (nothing owned).
    static NPVariant int32(int32_t value);
    static NPVariant number(double value);
    static NPVariant text(const char* value);
    static NPVariant object(NPObject* value);
    static NPVariant null();
    static NPVariant none();

    // A result the browser received, as text ("Int32 5", "String a", "Object", "Void"...),
    // released afterwards.
    std::string take(NPVariant& result) const;
    // What page script gets from an entry's answer and its result (released): the value;
    // "throws TEXT" when the entry answered with the script exception TEXT pending, which every
    // browser throws then; "refused" for false, "refused, TEXT pending" when an exception is
    // pending, where WebKit and Chromium throw their own error in place of a method's TEXT.
    std::string seen(bool answered, NPVariant& result);
    // The script exception the module set since the last one taken; "(none)" without one.
    std::string exception() const;
    // The reference count of an object as the browser keeps it.
    static uint32_t references(NPObject* object) { return object->referenceCount; }

    // Runs page script in the page's window; an uncaught error counts against the run.
    void evaluate(const std::string& script) const;

    // A second host for the page's instance, given `table` as the browser's (a copy of the
    // host's own with entries changed or taken out); shut it down before the test ends.
    PF::Npapi::NpapiBrowserHostPtr other_host(const NPNetscapeFuncs& table) const;

private:
    std::unique_ptr<page_run> m_page;
    PF::Npapi::NpapiBrowserHostPtr m_host;
};

}  // namespace bridge_test

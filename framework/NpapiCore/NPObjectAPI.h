#pragma once

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <string>
#include <vector>

#include "NpapiCore/NPObjectRef.h"
#include "ScriptingCore/JSObject.h"
#include "npapi/npapi_runtime.h"

namespace PF {
namespace Npapi {

class NPObjectAPI;
typedef boost::shared_ptr<NPObjectAPI> NPObjectAPIPtr;

// The plug-in's handle on an object that lives in page script (a callback function, the
// window, an array or object argument): every JSObject operation becomes the matching browser
// call on the object, made on the browser's main thread. When the object is one of the
// plug-in's own page-visible objects, the handle calls the scriptable object behind it instead.
// Once the instance's host has gone every operation answers a neutral value and nothing reaches
// the browser.
//
// It holds one browser reference on the object until it goes or, for a handle the host made
// (NpapiBrowserHost::objectHandle), until the instance goes; the host gives it back on the main
// thread. A handle that outlives its instance (a callback kept by a worker) is then an empty
// shell: it reaches nothing and releases nothing.
//
// Threads: any. An operation called off the main thread is carried to the main thread and
// waited for (callMultipleFunctions is queued, not waited for); the index forms of
// GetProperty, SetProperty and RemoveProperty call a linked scriptable object on the calling
// thread.
class NPObjectAPI : public JSObject {
public:
    // Main thread. `object` may be null: the handle then reaches nothing.
    NPObjectAPI(NPObject* object, const NpapiBrowserHostPtr& host);
    ~NPObjectAPI() override;

    NPObject* getNPObject() const { return m_object.get(); }

    void invalidate() override;
    // Main thread, when the instance goes: gives the browser reference back now and holds no
    // object from then on; what the handle links to is let go of too (invalidate).
    void releaseObject() noexcept;
    bool isValid() const override;
    JSAPIPtr getJSAPI() const override;

    void* getEventId() const override { return m_object.get(); }
    void* getEventContext() const override;
    bool supportsOptimizedCalls() const override { return true; }
    void callMultipleFunctions(const std::string& name, const VariantList& args,
                               const std::vector<JSObjectPtr>& direct,
                               const std::vector<JSObjectPtr>& interfaces) override;

    using JSObject::getMemberNames;
    using JSObject::GetProperty;
    using JSObject::HasMethod;
    using JSObject::HasProperty;
    using JSObject::Invoke;
    using JSObject::RemoveProperty;
    using JSObject::SetProperty;
    void getMemberNames(std::vector<std::string>& nameVector) const override;
    std::size_t getMemberCount() const override;
    bool HasMethod(const std::string& methodName) const override;
    bool HasProperty(const std::string& propertyName) const override;
    bool HasProperty(int idx) const override;
    variant GetProperty(const std::string& propertyName) override;
    void SetProperty(const std::string& propertyName, const variant& value) override;
    void RemoveProperty(const std::string& propertyName) override;
    variant GetProperty(int idx) override;
    void SetProperty(int idx, const variant& value) override;
    void RemoveProperty(int idx) override;
    variant Invoke(const std::string& methodName, const VariantList& args) override;
    variant Construct(const VariantList& args) override;

private:
    // The plug-in's scriptable object behind an own page-visible object, while it lives and the
    // handle is not invalidated.
    JSAPIPtr liveLink() const { return m_linkCleared ? JSAPIPtr() : m_link.lock(); }
    // One handler of callMultipleFunctions through the page's delayed-call helper; what fails
    // is dropped.
    void callHandler(const NpapiBrowserHostPtr& host, NPObject* delegate,
                     const JSObjectPtr& handler, const VariantList& args, NPVariant* params,
                     uint32_t paramCount);

    NpapiBrowserHostWeakPtr m_browser;
    NPObjectRef m_object;  // read and emptied on the main thread only
    bool m_isOwnObject = false;
    JSAPIWeakPtr m_link;
    std::atomic<bool> m_linkCleared{false};  // invalidate() may race with readers elsewhere
};

}  // namespace Npapi
}  // namespace PF

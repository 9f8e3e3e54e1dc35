#pragma once

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptingCore/BrowserHost.h"
#include "ScriptingCore/JSAPI.h"
#include "ScriptingCore/variant.h"

namespace PF {

// A handle on an object that lives in page script (a function, an array, an options object,
// the page's window). The browser binding implements the member access; a handle has no zones
// and no events of its own (it keeps the JSAPI defaults). It holds the browser host of the
// instance that made it weakly: once the instance is gone, the asynchronous operations refuse.
//
// Threads: InvokeAsync and SetPropertyAsync from any thread; everything else on the browser's
// main thread (the binding carries calls from other threads there).
class JSObject : public JSAPI {
public:
    // A page array longer than this is refused rather than copied: an array's length is the
    // page's to choose, and a sparse array may claim billions of elements.
    static constexpr long max_array_length = 1L << 20;

    explicit JSObject(const BrowserHostPtr& host) : m_host(host) {}
    ~JSObject() override;

    // Identity and grouping of the page object for event bookkeeping; none by default.
    virtual void* getEventId() const { return nullptr; }
    virtual void* getEventContext() const { return nullptr; }
    // Whether callMultipleFunctions delivers an event to many page functions at once.
    virtual bool supportsOptimizedCalls() const { return false; }
    // Calls the page functions `direct` with args and the method `name` of each of `interfaces`;
    // does nothing unless supportsOptimizedCalls().
    virtual void callMultipleFunctions(const std::string& name, const VariantList& args,
                                       const std::vector<JSObjectPtr>& direct,
                                       const std::vector<JSObjectPtr>& interfaces);

    virtual bool isValid() const = 0;

    // Any thread: calls the page function (empty name) or its method later on the main thread,
    // without waiting and without a result. Throws std::runtime_error "Cannot invoke
    // asynchronously" when the instance's host is gone; nothing is queued then.
    virtual void InvokeAsync(const std::string& methodName, const VariantList& args);
    // Main thread: the queued half of InvokeAsync, a call from page script with no delay.
    virtual void _invokeAsync(const VariantList& args, const std::string& methodName);
    // Any thread: sets a property later on the main thread; refuses like InvokeAsync.
    virtual void SetPropertyAsync(const std::string& name, const variant& value);

    // The plug-in's own scriptable object that this page object wraps, or an empty handle.
    virtual JSAPIPtr getJSAPI() const = 0;

    // Any thread: the browser host of the instance that made this handle; boost::bad_weak_ptr
    // when it has gone.
    BrowserHostPtr getHost() const { return BrowserHostPtr(m_host); }

    // This handle's own shared pointer; boost::bad_weak_ptr when no shared pointer owns it.
    JSObjectPtr shared_from_this() {
        return boost::static_pointer_cast<JSObject>(JSAPI::shared_from_this());
    }

    // Appends the elements of the page array src, each converted to the container's element
    // type. An empty handle appends nothing. A page failure while reading becomes a plain
    // script_error with the page's message; a conversion failure is a bad_variant_cast. Elements
    // appended before a failure stay.
    template <class Cont>
    static void GetArrayValues(const JSObjectPtr& src, Cont& dst) {
        if (!src) return;
        try {
            const long length = src->GetProperty("length").template convert_cast<long>();
            if (length > max_array_length) {
                std::ostringstream msg;
                msg << "Array length " << length << " exceeds the limit of " << max_array_length;
                throw script_error(msg.str());
            }
            for (long i = 0; i < length; ++i) {
                dst.push_back(src->GetProperty(static_cast<int>(i))
                                  .template convert_cast<typename Cont::value_type>());
            }
        } catch (const script_error& e) {
            throw script_error(e.what());
        }
    }

    // Inserts (name, value) for each named member of the page object src, in the order the
    // object names them; a name already in dst keeps its value. An empty handle inserts nothing.
    // Failures as in GetArrayValues.
    template <class Map>
    static void GetObjectValues(const JSObjectPtr& src, Map& dst) {
        if (!src) return;
        try {
            std::vector<std::string> names;
            src->getMemberNames(names);
            std::insert_iterator<Map> out(dst, dst.begin());
            for (const std::string& name : names) {
                *out++ = typename Map::value_type(name, src->GetProperty(name));
            }
        } catch (const script_error& e) {
            throw script_error(e.what());
        }
    }

protected:
    // The browser answers page-object operations on its main thread only. A binding's operation
    // called on another thread runs itself again there through one of these, with copies of its
    // arguments: the synchronous ones wait for the answer (BrowserHost::CallOnMainThread, whose
    // errors reach the caller); callMultipleFunctions is queued. Each keeps this handle alive
    // until its call has run. `host` is this handle's host; any thread.
    std::vector<std::string> marshalGetMemberNames(const BrowserHostPtr& host) const;
    std::size_t marshalGetMemberCount(const BrowserHostPtr& host) const;
    bool marshalHasMethod(const BrowserHostPtr& host, const std::string& name) const;
    bool marshalHasProperty(const BrowserHostPtr& host, const std::string& name) const;
    bool marshalHasProperty(const BrowserHostPtr& host, int index) const;
    variant marshalGetProperty(const BrowserHostPtr& host, const std::string& name);
    variant marshalGetProperty(const BrowserHostPtr& host, int index);
    void marshalSetProperty(const BrowserHostPtr& host, const std::string& name,
                            const variant& value);
    void marshalSetProperty(const BrowserHostPtr& host, int index, const variant& value);
    void marshalRemoveProperty(const BrowserHostPtr& host, const std::string& name);
    void marshalRemoveProperty(const BrowserHostPtr& host, int index);
    variant marshalInvoke(const BrowserHostPtr& host, const std::string& name,
                          const VariantList& args);
    variant marshalConstruct(const BrowserHostPtr& host, const VariantList& args);
    void marshalCallMultipleFunctions(const BrowserHostPtr& host, const std::string& name,
                                      const VariantList& args,
                                      const std::vector<JSObjectPtr>& direct,
                                      const std::vector<JSObjectPtr>& interfaces);

    // The host, alive or not: take it with one lock() and test the result.
    BrowserHostWeakPtr m_host;

private:
    // The host, or std::runtime_error "Cannot invoke asynchronously" when it is gone.
    BrowserHostPtr hostForAsyncCall() const;
};

}  // namespace PF

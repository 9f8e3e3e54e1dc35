#pragma once

#include <string>

#include "ScriptingCore/JSAPIAuto.h"

namespace PF {

// One method of a scriptable object held by page script as a value of its own: the page calls
// it directly or through its "call" and "apply" members, like a script function. It holds its
// target weakly (a function kept by the page never keeps the object alive) and runs the method
// in the zone it was made for. Its text is the method name followed by "()".
//
// Threads: the browser's main thread, like every scriptable object.
class JSFunction : public JSAPIAuto {
public:
    JSFunction(const JSAPIWeakPtr& obj, const std::string& func, const int zone);
    JSFunction(const JSAPIWeakPtr& obj, const std::wstring& func, const int zone);
    ~JSFunction() override;

    using JSAPIAuto::HasMethod;
    using JSAPIAuto::HasMethodObject;
    using JSAPIAuto::HasProperty;
    using JSAPIAuto::Invoke;
    bool HasMethod(const std::string& methodName) const override;
    bool HasMethodObject(const std::string& methodName) const override;
    bool HasProperty(const std::string& propName) const override;
    // "" runs exec, "call" and "apply" their forms; other names are the object's own members.
    variant Invoke(const std::string& methodName, const VariantList& args) override;

    // Calls the method with args; script_error "Invalid JSAPI object" once the target is gone.
    // Whatever the target's call raises reaches the caller, after the zone is popped again.
    virtual variant exec(const VariantList& args);
    // (this value, arguments...): the method with the arguments.
    virtual variant call(const VariantList& args);
    // (this value, array of arguments): the method with the array's elements. An array that is
    // not one gives invalid_arguments "Could not convert from <from> to <to>", as a member call
    // does.
    virtual variant apply(const VariantList& args);

protected:
    JSAPIWeakPtr m_apiWeak;
    std::string m_methodName;

private:
    void init();
};

}  // namespace PF

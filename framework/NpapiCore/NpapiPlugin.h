#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

#include "PluginCore/BrowserPlugin.h"
#include "npapi/npapi_functions.h"

namespace PF {
namespace Npapi {

class NpapiBrowserHost;
typedef boost::shared_ptr<NpapiBrowserHost> NpapiBrowserHostPtr;

// The NPAPI side of one plug-in instance: the NPP entry points forward the browser's calls for
// the instance here. It owns the plug-in core (through BrowserPlugin), hands the core the
// instance's host and its <param> values, makes it ready, and gives the browser the plug-in's
// name, description and the page-visible object over the core's root scriptable object. The
// Mac instance object derives from it and adds the window and the events.
//
// Browser streams are not taken yet: every stream entry gives a fixed refusal (see the stream
// block of NpapiPlugin.cpp), so a stream the browser opens ends at once.
//
// Made by the factory inside NPP_New; main thread only, no lock.
class NpapiPlugin : public BrowserPlugin {
public:
    // Gets the core from the factory (std::runtime_error without one) and gives it the host.
    NpapiPlugin(const NpapiBrowserHostPtr& host, const std::string& mimetype);
    // Gives back the instance's own reference on the page-visible object, if one was made.
    ~NpapiPlugin() override;

    // The core leaves its window, then shuts down.
    void shutdown() override;

    // The <param> values (those with a value) to the core, then setReady.
    virtual void init(NPMIMEType pluginType, int16_t argc, char* argn[], char* argv[]);
    // Asks the core once it has answered true.
    virtual void setReady();

    virtual NPError SetWindow(NPWindow* window);
    virtual NPError NewStream(NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype);
    virtual NPError DestroyStream(NPStream* stream, NPReason reason);
    virtual int32_t WriteReady(NPStream* stream);
    virtual int32_t Write(NPStream* stream, int32_t offset, int32_t len, void* buffer);
    virtual void StreamAsFile(NPStream* stream, const char* fname);
    virtual void Print(NPPrint* platformPrint);
    virtual int16_t HandleEvent(void* event);
    virtual void URLNotify(const char* url, NPReason reason, void* notifyData);
    // Name, description and the page-visible object: 0; any other variable: 1. A root object
    // that cannot be made answers 1 with a null value.
    virtual NPError GetValue(NPPVariable variable, void* value);
    virtual NPError SetValue(NPNVariable variable, void* value);

    // The page-visible object over the core's root object with one reference for the caller
    // (every request takes one); null, with no reference taken, when none can be made. The
    // root object's failure passes on.
    NPObject* getScriptableObject();

    const NpapiBrowserHostPtr& host() const { return m_host; }

protected:
    PluginCore& core() const { return *m_pluginCore; }

private:
    NPObject* m_scriptObject = nullptr;  // the instance's own reference
    NpapiBrowserHostPtr m_host;
    bool m_retainScriptObject = true;
    bool m_ready = false;
    std::string m_mimeType;
    std::string m_name;
    std::string m_description;
};

typedef boost::shared_ptr<NpapiPlugin> NpapiPluginPtr;

}  // namespace Npapi
}  // namespace PF

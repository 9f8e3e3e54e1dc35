#pragma once

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <string>
#include <utility>
#include <vector>

#include "PluginAuto/log4cplus/Log.h"
#include "PluginCore/ShutdownPart.h"

namespace PF {

class PluginCore;
class PluginWindowMac;
class PluginEventMac;
typedef boost::shared_ptr<PluginCore> PluginCorePtr;

namespace Npapi {
class NpapiBrowserHost;
class NpapiPlugin;
typedef boost::shared_ptr<NpapiBrowserHost> NpapiBrowserHostPtr;
}  // namespace Npapi

// Base of the one process-wide plug-in factory; the plug-in supplies its own through
// getFactoryInstance(). The framework asks it for the plug-in core of each instance, the
// instance object, the macOS window and event translator, the logging set-up and the global
// hooks. Main thread, except the logging questions, which come wherever logging starts.
class FactoryBase : public LogSettings, boost::noncopyable {
public:
    virtual ~FactoryBase();

    // A new plug-in core for an instance of the MIME type.
    virtual PluginCorePtr createPlugin(const std::string& mimetype) = 0;

    // When the module's first object is made: starts what the plug-in's instances share; the
    // parts of the plug-in's work (getShutdownParts) are started right after it (startParts).
    // The default does nothing.
    virtual void globalPluginInitialize();
    // The parts of the plug-in's work, in the order module shut-down asks them to stop (the
    // module's shut-down sequence); then, only once every part has ended,
    // globalPluginDeinitialize stops what that work used. While some still runs it is not
    // called: what the work uses stays. The defaults name no part and do nothing.
    virtual ShutdownParts getShutdownParts();
    virtual void globalPluginDeinitialize();

    // The instance object for a new instance; the default makes the macOS one.
    virtual boost::shared_ptr<Npapi::NpapiPlugin> createNpapiPlugin(
        const Npapi::NpapiBrowserHostPtr& host, const std::string& mimetype);

    // Destinations to log to, in order; the default adds none.
    void getLoggingMethods(LogMethodList& methods) override;
    // The default is info.
    Log::LogLevel getLogLevel() override;

    // A new window for the drawing model, or the Cocoa event translator, owned by the caller;
    // the defaults make the platform's own (null for the Core Animation models, which this
    // plug-in does not offer).
    virtual PluginWindowMac* createPluginWindowMacICA();
    virtual PluginWindowMac* createPluginWindowMacCA();
    virtual PluginWindowMac* createPluginWindowMacCG();
    virtual PluginEventMac* createPluginEventMacCocoa();

    // The plug-in's name and the description of a MIME type (see PluginInfo.h); without an
    // argument, for the empty type.
    std::string getPluginName();
    std::string getPluginName(const std::string& mimetype);
    std::string getPluginDescription();
    std::string getPluginDescription(const std::string& mimetype);
};

typedef boost::shared_ptr<FactoryBase> FactoryBasePtr;

}  // namespace PF

// Defined by the plug-in: its process-wide factory, created on first use.
PF::FactoryBasePtr getFactoryInstance();

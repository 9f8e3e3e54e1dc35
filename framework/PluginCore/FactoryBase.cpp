/*
 * Supplies the defaults that a plug-in's factory inherits: global hooks without effect, no
 * shutdown parts, info-level logging without added destinations, and creation calls passed to the
 * platform's functions. logSettings() hands logging the same object that getFactoryInstance()
 * gives the framework. It returns a plain reference, so something other than the temporary pointer
 * must keep the factory alive.
 */
#include "PluginCore/FactoryBase.h"

#include "PluginCore/Mac/PlatformFactories.h"
#include "PluginCore/PluginInfo.h"

namespace PF {

FactoryBase::~FactoryBase() {}

// Logging, a layer below, asks the plug-in's factory for its level and destinations.
LogSettings& logSettings() { return *getFactoryInstance(); }

void FactoryBase::globalPluginInitialize() {}

ShutdownParts FactoryBase::getShutdownParts() {
    return ShutdownParts();
}

void FactoryBase::globalPluginDeinitialize() {}

boost::shared_ptr<Npapi::NpapiPlugin> FactoryBase::createNpapiPlugin(
    const Npapi::NpapiBrowserHostPtr& host, const std::string& mimetype) {
    return Npapi::createNpapiPlugin(host, mimetype);
}

void FactoryBase::getLoggingMethods(LogMethodList&) {}

Log::LogLevel FactoryBase::getLogLevel() {
    return Log::LogLevel_Info;
}

PluginWindowMac* FactoryBase::createPluginWindowMacICA() {
    // The PF:: qualifier is needed here and in the similar methods below: the bare name would find
    // this member first and call itself without end.
    return PF::createPluginWindowMacICA();
}

PluginWindowMac* FactoryBase::createPluginWindowMacCA() {
    return PF::createPluginWindowMacCA();
}

PluginWindowMac* FactoryBase::createPluginWindowMacCG() {
    return PF::createPluginWindowMacCG();
}

PluginEventMac* FactoryBase::createPluginEventMacCocoa() {
    return PF::createPluginEventMacCocoa();
}

std::string FactoryBase::getPluginName() {
    // The explicit empty string selects the overload with a parameter.
    return getPluginName(std::string());
}

std::string FactoryBase::getPluginName(const std::string& mimetype) {
    return PF::getPluginName(mimetype);
}

std::string FactoryBase::getPluginDescription() {
    return getPluginDescription(std::string());
}

std::string FactoryBase::getPluginDescription(const std::string& mimetype) {
    return PF::getPluginDescription(mimetype);
}

}  // namespace PF

#include "PluginCore/Mac/PlatformFactories.h"

#include "PluginCore/Mac/PluginEventMacCocoa.h"
#include "PluginCore/Mac/PluginWindowMacCG.h"

namespace PF {

PluginWindowMac* createPluginWindowMacICA() {
    return nullptr;
}

PluginWindowMac* createPluginWindowMacCA() {
    return nullptr;
}

PluginWindowMac* createPluginWindowMacCG() {
    return new PluginWindowMacCG();
}

PluginEventMac* createPluginEventMacCocoa() {
    return new PluginEventMacCocoa();
}

PluginEventMac* createPluginEventMacCarbon() {
    return nullptr;
}

// The macOS instance object is not built yet: until it is, its maker makes nothing, and an
// instance cannot be created.

namespace Npapi {

boost::shared_ptr<NpapiPlugin> createNpapiPlugin(const NpapiBrowserHostPtr&, const std::string&) {
    return boost::shared_ptr<NpapiPlugin>();
}

}  // namespace Npapi

}  // namespace PF

#include "PluginCore/Mac/PlatformFactories.h"

namespace PF {

PluginWindowMac* createPluginWindowMacICA() {
    return nullptr;
}

PluginWindowMac* createPluginWindowMacCA() {
    return nullptr;
}

// The CoreGraphics window, the Cocoa event translator and the macOS instance object are not
// built yet: until they are, their makers make nothing, and an instance cannot be created.
PluginWindowMac* createPluginWindowMacCG() {
    return nullptr;
}

PluginEventMac* createPluginEventMacCocoa() {
    return nullptr;
}

namespace Npapi {

boost::shared_ptr<NpapiPlugin> createNpapiPlugin(const NpapiBrowserHostPtr&, const std::string&) {
    return boost::shared_ptr<NpapiPlugin>();
}

}  // namespace Npapi

}  // namespace PF

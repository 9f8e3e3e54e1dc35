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

// The macOS instance object lives in the module's Mac layer above this one, whose definition of
// this maker replaces the default below wherever that layer is linked (its object library).
// A program without it (the tests of the lower layers) makes no instance object.

namespace Npapi {

__attribute__((weak)) boost::shared_ptr<NpapiPlugin> createNpapiPlugin(const NpapiBrowserHostPtr&,
                                                                       const std::string&) {
    return boost::shared_ptr<NpapiPlugin>();
}

}  // namespace Npapi

}  // namespace PF

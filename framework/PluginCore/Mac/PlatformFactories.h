#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

namespace PF {

class PluginWindowMac;
class PluginEventMac;

namespace Npapi {
class NpapiBrowserHost;
class NpapiPlugin;
typedef boost::shared_ptr<NpapiBrowserHost> NpapiBrowserHostPtr;

// The macOS instance object for a new instance of the MIME type. Defined by the module's Mac
// layer; the default here (a weak definition) makes none.
boost::shared_ptr<NpapiPlugin> createNpapiPlugin(const NpapiBrowserHostPtr& host,
                                                 const std::string& mimetype);
}  // namespace Npapi

// The makers behind the factory's defaults: a new plug-in window for a drawing model, and the
// translator of an event model, each owned by the caller. The Core Animation models and the
// Carbon event model are not offered: their makers give null. Main thread.
PluginWindowMac* createPluginWindowMacICA();
PluginWindowMac* createPluginWindowMacCA();
PluginWindowMac* createPluginWindowMacCG();
PluginEventMac* createPluginEventMacCocoa();
PluginEventMac* createPluginEventMacCarbon();

}  // namespace PF

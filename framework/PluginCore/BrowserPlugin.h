#pragma once

#include <boost/noncopyable.hpp>
#include <string>

#include "PluginCore/PluginCore.h"

namespace PF {

// Base of the browser binding's instance object: gets the instance's plug-in core from the
// process-wide factory and owns it. Main thread.
class BrowserPlugin : boost::noncopyable {
public:
    // std::runtime_error when the factory makes no core for the MIME type: an instance object
    // never stands without one.
    explicit BrowserPlugin(const std::string& mimetype);
    virtual ~BrowserPlugin();

    virtual void shutdown() = 0;
    // The path of the plug-in's file, for the core.
    virtual void setFSPath(const std::string& path);

protected:
    PluginCorePtr m_pluginCore;
};

}  // namespace PF

/*
 * Obtains the plug-in core from the process-wide factory during construction and forwards the file
 * path to it. A null core ends construction with an exception, so setFSPath uses the pointer
 * unchecked.
 */
#include "PluginCore/BrowserPlugin.h"

#include <stdexcept>

#include "PluginCore/FactoryBase.h"

namespace PF {

BrowserPlugin::BrowserPlugin(const std::string& mimetype)
    : m_pluginCore(getFactoryInstance()->createPlugin(mimetype)) {
    if (!m_pluginCore)
        throw std::runtime_error("The plug-in factory made no plug-in for \"" + mimetype + "\"");
}

BrowserPlugin::~BrowserPlugin() {}

void BrowserPlugin::setFSPath(const std::string& path) {
    m_pluginCore->setFSPath(path);
}

}  // namespace PF

#pragma once

#include <map>
#include <string>

namespace PF {

// The plug-in's identity as the browser asks for it. Main thread.

// "Zarq Voice Plugin", whatever the MIME type.
std::string getPluginName(const std::string& mimetype);
// The description that the plug-in's MIME description gives the type; the empty string for a
// type it does not list (the empty type included).
std::string getPluginDescription(const std::string& mimetype);
// Whether the plug-in draws a user interface of its own: it does not.
bool pluginGuiEnabled();

namespace detail {

// The table of a MIME description "type:extensions:description;...": type to description. An
// entry without a description field is skipped; a later entry for a type replaces an earlier.
std::map<std::string, std::string> parseMimeDescription(const std::string& description);

}  // namespace detail

}  // namespace PF

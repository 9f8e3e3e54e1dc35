#include "PluginCore/PluginInfo.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <exception>
#include <vector>

namespace PF {

namespace {

const char plugin_name[] = "Zarq Voice Plugin";
const char mime_description[] = "application/x-dunvik-tirov::Dunvik Tirov Plugin;";

}  // namespace

namespace detail {

std::map<std::string, std::string> parseMimeDescription(const std::string& description) {
    std::map<std::string, std::string> table;
    std::vector<std::string> entries;
    // Adjacent separators are not merged: the closing ";" leaves an empty last entry, and an
    // empty extension list an empty middle field.
    boost::algorithm::split(entries, description, boost::algorithm::is_any_of(";"));
    for (const std::string& entry : entries) {
        std::vector<std::string> fields;
        boost::algorithm::split(fields, entry, boost::algorithm::is_any_of(":"));
        if (fields.size() > 2) table[fields[0]] = fields[2];
    }
    return table;
}

}  // namespace detail

std::string getPluginName(const std::string&) {
    return plugin_name;
}

std::string getPluginDescription(const std::string& mimetype) {
    try {
        // Parsed once; read only afterwards, so a lookup of an unknown type adds nothing.
        static const std::map<std::string, std::string> table =
            detail::parseMimeDescription(mime_description);
        const auto found = table.find(mimetype);
        return found == table.end() ? std::string() : found->second;
    } catch (const std::exception&) {
        return "Unknown Description";
    }
}

bool pluginGuiEnabled() {
    return false;
}

}  // namespace PF

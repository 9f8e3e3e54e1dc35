/*
 * Asks Foundation for the current user's folders and returns each path as a string.
 */
#include "PluginCore/Mac/System.h"

#include "Foundation/Foundation.h"

namespace PF {
namespace System {

std::string getHomeDirPath() { return NSHomeDirectory(); }

std::string getAppDataPath(const std::string& name) {
    // The list can be empty, and front() on an empty vector is undefined, so an empty base path is
    // used then.
    const std::vector<std::string> dirs =
        NSSearchPathForDirectoriesInDomains(NSApplicationSupportDirectory, NSUserDomainMask, true);
    return stringByAppendingPathComponent(dirs.empty() ? std::string() : dirs.front(), name);
}

std::string getLocalAppDataPath(const std::string& name) { return getAppDataPath(name); }

std::string getTempPath() { return NSTemporaryDirectory(); }

}  // namespace System
}  // namespace PF

#include "PluginCore/Mac/System.h"

#include "Foundation/Foundation.h"

namespace PF {
namespace System {

std::string getLocalAppDataPath(const std::string& name) {
    const std::vector<std::string> dirs =
        NSSearchPathForDirectoriesInDomains(NSApplicationSupportDirectory, NSUserDomainMask, true);
    return (dirs.empty() ? std::string() : dirs.front()) + "/" + name;
}

}  // namespace System
}  // namespace PF

#pragma once

#include <string>

namespace PF {
namespace System {

// The user's application-support folder followed by "/" and `name`, as UTF-8. The folder is
// neither created nor checked.
std::string getLocalAppDataPath(const std::string& name);

}  // namespace System
}  // namespace PF

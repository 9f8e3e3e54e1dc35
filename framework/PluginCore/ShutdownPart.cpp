#include "PluginCore/ShutdownPart.h"

namespace PF {

void startParts(const ShutdownParts& parts) {
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) (*it)->start();
}

}  // namespace PF

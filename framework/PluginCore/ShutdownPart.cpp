/*
 * Starts parts from last to first, noting each beforehand if asked.
 */
#include "PluginCore/ShutdownPart.h"

namespace PF {

void startParts(const ShutdownParts& parts, ShutdownParts* begun) {
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        // Front insertion restores list order: C, then B, gives B, C.
        if (begun) begun->insert(begun->begin(), *it);
        (*it)->start();
    }
}

}  // namespace PF

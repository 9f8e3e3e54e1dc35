#include "PluginCore/Mac/OneShotManagerHelper.h"

#include "PluginCore/Mac/OneShotManager.h"
#include "runloop/run_loop.h"

namespace PF {

// The helper lives as long as its manager; the main-thread tasks it posts run before the module
// lets go of the manager (run_loop::run_posted at shut-down).
void OneShotManagerHelper::performShoot() {
    tirov::platform::run_loop::post([this] { shoot(); });
}

void OneShotManagerHelper::shoot() {
    if (OneShotManager* manager = m_manager) manager->npp_asyncCallback();
}

}  // namespace PF

#include "PluginCore/Mac/OneShotManagerHelper.h"

#include "PluginCore/Mac/OneShotManager.h"
#include "runloop/run_loop.h"

namespace PF {

// The helper lives as long as its manager, which is never destroyed.
void OneShotManagerHelper::performShoot() {
    tirov::platform::run_loop::post([this] { shoot(); });
}

void OneShotManagerHelper::shoot() {
    if (OneShotManager* manager = m_manager) manager->npp_asyncCallback();
}

}  // namespace PF

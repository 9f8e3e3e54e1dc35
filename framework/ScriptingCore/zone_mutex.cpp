/*
 * Forwards both calls to the recursive mutex, each unlock undoing one lock.
 */
#include "ScriptingCore/zone_mutex.h"

namespace PF {

void zone_mutex::lock() {
    m_mutex.lock();
}

void zone_mutex::unlock() {
    m_mutex.unlock();
}

}  // namespace PF

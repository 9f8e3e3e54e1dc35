/*
 * Defines the observer base's virtual destructor, which has nothing to release.
 */
#include "PluginCore/PluginEventSink.h"

namespace PF {

PluginEventSink::~PluginEventSink() {}

}  // namespace PF

#pragma once

#include "PluginCore/PluginEvent.h"

namespace PF {

// Sent by a source to a sink right after the sink was attached to it.
class AttachedEvent : public PluginEvent {};

// Sent by a source to a sink once for each of its entries that a detach removed.
class DetachedEvent : public PluginEvent {};

}  // namespace PF

#pragma once

#include "PluginCore/ShutdownPart.h"

// The plug-in's work that module shut-down ends, in the order it is asked to stop:
//  "uploads": the HTTP client aborts the running transfer at its next progress call, sends the
//      uploads waiting for their turn away unsent and refuses new ones (until the next start-up);
//      its transfers run on studio workers, which the next part waits for;
//  "studio workers": recordings, playbacks, encodings, file writes and loads end at their next
//      block and no new action starts; waited for until every worker thread has ended.
// PortAudio, which the workers use, is stopped by the factory's global de-initialisation once
// both have ended. Browser's main thread.
PF::ShutdownParts tirov_shutdown_parts();

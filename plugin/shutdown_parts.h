#pragma once

#include "PluginCore/ShutdownPart.h"

// The plug-in's work that starts with the module and that module shut-down ends, in the order it
// is asked to stop (module start-up starts it the other way round):
//  "device listing": PortAudio's start, which lists the devices by opening each, on a studio
//      worker begun at start-up (studio::initialize); nothing can cut a device's open short, so
//      its stop asks nothing, and it is waited for until it has ended (audio_start::wait);
//  "uploads": the HTTP client takes uploads from start-up on; at shut-down it aborts the running
//      transfer at its next progress call, sends the uploads waiting for their turn away unsent
//      and refuses new ones; its transfers run on studio workers, which the next part waits for;
//  "studio workers": actions run from start-up on; at shut-down recordings, playbacks,
//      encodings, file writes and loads end at their next block and no new action starts;
//      waited for until every worker thread has ended, the calls into the audio library among
//      them (device_call). A stream that PortAudio left unclosable (portaudio_system) is still
//      held once they all have: the part then has not ended, and says so in its name.
// PortAudio itself is stopped by the factory's global de-initialisation once all have ended.
// Browser's main thread.
PF::ShutdownParts tirov_shutdown_parts();

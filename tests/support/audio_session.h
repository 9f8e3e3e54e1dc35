#pragma once

#include "PluginCore/ShutdownPart.h"

namespace tirov_test {

// The module's audio and uploads for the life of the guard, started and ended by the module's
// own parts (tirov_shutdown_parts) as module start-up and shut-down do: the constructor starts
// the parts, which begins PortAudio's start on a worker, and by default waits until that start
// has listed the devices; the end asks every part to stop, waits for them all within the
// module's shut-down limit, and only once all have ended stops PortAudio (the global
// de-initialisation). Test's thread.
class audio_session {
public:
    enum listing {
        wait_for_listing,  // the constructor returns once the devices are listed (or PortAudio
                           // failed to start); throws std::runtime_error after 60 s
        no_wait,           // it returns at once, as module start-up does
    };

    explicit audio_session(listing wait = wait_for_listing);
    // With the parts a factory names (FactoryBase::getShutdownParts).
    explicit audio_session(PF::ShutdownParts parts, listing wait = wait_for_listing);
    ~audio_session();
    audio_session(const audio_session&) = delete;
    audio_session& operator=(const audio_session&) = delete;

    // Ends the parts now (closing the devices); the destructor then does nothing. False, with
    // PortAudio left running, when a part was still running at the limit.
    bool end();

private:
    PF::ShutdownParts m_parts;  // empty once ended
};

}  // namespace tirov_test

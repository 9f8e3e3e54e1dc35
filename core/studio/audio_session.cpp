#include "core/studio/audio_session.h"

#include <boost/chrono/duration.hpp>
#include <boost/format.hpp>
#include <exception>

#include "core/studio/studio.h"
#include "core/studio/worker_registry.h"
#include "core/util/log.h"

namespace tirov {
namespace audio {

namespace {

// How long the end waits for the workers, as the module's shut-down does.
const boost::chrono::milliseconds workers_limit(5000);

}  // namespace

audio_session::audio_session() : m_running(false) {
    studio::initialize();
    m_running = true;
}

audio_session::~audio_session() {
    try {
        end();
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("stopping the audio system failed: %1%") % e.what());
    } catch (...) {
        TIROV_LOG_ERROR("stopping the audio system failed");
    }
}

void audio_session::end() {
    if (!m_running) return;
    m_running = false;
    // PortAudio stops only once no worker can use it any more.
    if (!worker_registry::shut_down(workers_limit)) {
        TIROV_LOG_WARN("studio workers still running: PortAudio stays running");
        return;
    }
    studio::deinitialize();
}

}  // namespace audio
}  // namespace tirov

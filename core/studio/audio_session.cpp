#include "core/studio/audio_session.h"

#include <boost/format.hpp>
#include <exception>

#include "core/studio/studio.h"
#include "core/util/log.h"

namespace tirov {
namespace audio {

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
    studio::deinitialize();
}

}  // namespace audio
}  // namespace tirov

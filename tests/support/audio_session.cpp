/*
 * Runs the module's parts for a test: construction starts them and may wait for the device
 * listing, and end() stops them, waits and then shuts PortAudio down. The list of parts is the
 * only state, and emptying it makes a second end() do nothing.
 */
#include "support/audio_session.h"

#include <boost/chrono/system_clocks.hpp>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "core/studio/audio_start.h"
#include "plugin/shutdown_parts.h"
#include "plugin/tirovPlugin.h"

namespace tirov_test {

namespace {

// Far longer than the test devices take to list, also on a loaded machine.
const boost::chrono::seconds listing_limit(60);

}  // namespace

audio_session::audio_session(listing wait) : audio_session(tirov_shutdown_parts(), wait) {}

audio_session::audio_session(PF::ShutdownParts parts, listing wait) : m_parts(std::move(parts)) {
    PF::startParts(m_parts);
    if (wait == wait_for_listing &&
        !tirov::audio::audio_start::wait(boost::chrono::steady_clock::now() + listing_limit)) {
        // A constructor that throws gets no destructor call, so the started parts are ended here.
        end();
        throw std::runtime_error("the audio devices were not listed within a minute");
    }
}

audio_session::~audio_session() {
    try {
        end();
    } catch (const std::exception& e) {
        std::cerr << "ending the audio session failed: " << e.what() << std::endl;
    }
}

bool audio_session::end() {
    if (m_parts.empty()) return true;
    const PF::ShutdownParts parts = std::move(m_parts);
    m_parts.clear();
    for (const PF::ShutdownPartPtr& part : parts) part->stop();
    // Every part has been asked to stop by now, so they wind down together under one shared
    // deadline.
    const boost::chrono::steady_clock::time_point deadline =
        boost::chrono::steady_clock::now() + PF::shutdownWaitLimit;
    bool ended = true;
    // wait() stands first in the condition, so a part is waited for even after another has missed
    // the deadline.
    for (const PF::ShutdownPartPtr& part : parts) ended = part->wait(deadline) && ended;
    if (!ended) {
        std::cerr << "audio session: work still running at its end; PortAudio stays running"
                  << std::endl;
        return false;
    }
    tirovPlugin::StaticDeinitialize();
    return true;
}

}  // namespace tirov_test

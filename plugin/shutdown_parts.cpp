#include "plugin/shutdown_parts.h"

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include "core/http_request/request_factory.h"
#include "core/studio/audio_start.h"
#include "core/studio/portaudio_system.h"
#include "core/studio/studio.h"
#include "core/studio/worker_registry.h"

namespace {

class device_listing_part : public PF::ShutdownPart {
public:
    std::string name() const override { return "device listing"; }
    void start() override { tirov::audio::studio::initialize(); }
    void stop() override {}  // a device's open cannot be cut short
    bool wait(time_point deadline) override { return tirov::audio::audio_start::wait(deadline); }
};

class uploads_part : public PF::ShutdownPart {
public:
    std::string name() const override { return "uploads"; }
    void start() override { tirov::http::request_factory::allow_transfers(); }
    void stop() override { tirov::http::request_factory::stop_transfers(); }
    bool wait(time_point) override { return true; }  // nothing of its own runs
};

class studio_workers_part : public PF::ShutdownPart {
public:
    std::string name() const override {
        if (m_streams_left == 0) return "studio workers";
        return (boost::format("audio streams PortAudio could not close (%1%)") % m_streams_left)
            .str();
    }
    void start() override { tirov::audio::worker_registry::start_up(); }
    void stop() override { tirov::audio::worker_registry::request_stop(); }
    bool wait(time_point deadline) override {
        m_streams_left = 0;
        if (!tirov::audio::worker_registry::wait_until_ended(deadline)) return false;
        // With every worker ended, a stream still counted is one PortAudio left unclosable: it
        // stays open, with PortAudio and the module, for the rest of the process.
        m_streams_left = tirov::audio::portaudio_system::stream_count();
        return m_streams_left == 0;
    }

private:
    int m_streams_left = 0;  // after the last wait
};

}  // namespace

PF::ShutdownParts tirov_shutdown_parts() {
    return PF::ShutdownParts{boost::make_shared<device_listing_part>(),
                             boost::make_shared<uploads_part>(),
                             boost::make_shared<studio_workers_part>()};
}

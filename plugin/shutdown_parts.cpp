#include "plugin/shutdown_parts.h"

#include <boost/make_shared.hpp>

#include "core/http_request/request_factory.h"
#include "core/studio/audio_start.h"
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
    std::string name() const override { return "studio workers"; }
    void start() override { tirov::audio::worker_registry::start_up(); }
    void stop() override { tirov::audio::worker_registry::request_stop(); }
    bool wait(time_point deadline) override {
        return tirov::audio::worker_registry::wait_until_ended(deadline);
    }
};

}  // namespace

PF::ShutdownParts tirov_shutdown_parts() {
    return PF::ShutdownParts{boost::make_shared<device_listing_part>(),
                             boost::make_shared<uploads_part>(),
                             boost::make_shared<studio_workers_part>()};
}

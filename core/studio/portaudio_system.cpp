#include "core/studio/portaudio_system.h"

#include <portaudio.h>

#include <boost/format.hpp>
#include <portaudiocpp/Device.hxx>
#include <portaudiocpp/Exception.hxx>
#include <portaudiocpp/HostApi.hxx>
#include <portaudiocpp/System.hxx>
#include <portaudiocpp/SystemDeviceIterator.hxx>
#include <string>

#include "core/util/log.h"
#include "loader/loaded_image.h"

namespace tirov {
namespace audio {

namespace {

class portaudio_stream : public audio_system::stream {
public:
    portaudio_stream(const audio_buffer::ptr& buffer, buffer_stream::direction which, int device,
                     const buffer_stream::format& format)
        : m_stream(buffer, which, device, format) {}

    void start() override { m_stream.start(); }
    bool is_active() const override { return m_stream.is_active(); }

private:
    buffer_stream m_stream;
};

}  // namespace

void portaudio_system::start() {
    // PortAudio's back-end libraries are not made to be unloaded with the module: JACK's client
    // library loses what its static initialisers allocated each time it goes. PortAudio and what
    // it loaded stay for the rest of the process.
    platform::loaded_image::keep(reinterpret_cast<const void*>(&Pa_Initialize));
    portaudio::System::initialize();
}

void portaudio_system::stop() {
    portaudio::System::terminate();
}

bool portaudio_system::running() {
    return portaudio::System::exists();
}

std::vector<device_info> portaudio_system::devices() {
    std::vector<device_info> result;
    if (!running()) return result;
    portaudio::System& system = portaudio::System::instance();
    for (portaudio::System::DeviceIterator it = system.devicesBegin(); it != system.devicesEnd();
         ++it) {
        const device_info info = {it->index(),
                                  it->name() ? it->name() : "",
                                  it->maxInputChannels(),
                                  it->maxOutputChannels(),
                                  it->hostApi().name() ? it->hostApi().name() : "",
                                  it->isSystemDefaultInputDevice(),
                                  it->isSystemDefaultOutputDevice()};
        result.push_back(info);
    }
    return result;
}

void portaudio_system::log_devices() {
    const std::vector<device_info> found = devices();
    std::string listing = (boost::format("audio devices count: %1%\n") % found.size()).str();
    TIROV_LOG_INFO(listing);
    for (const device_info& d : found) {
        std::string suffix;
        if (d.default_input) suffix += ", default input";
        if (d.default_output) suffix += ", default output";
        listing += (boost::format("%1%: %2%, in=%3% out=%4%, %5%%6%\n") % d.index % d.name %
                    d.input_channels % d.output_channels % d.host_api % suffix)
                       .str();
    }
    TIROV_LOG_INFO(listing);
}

std::pair<int, int> portaudio_system::choose_device() {
    if (!running()) return std::make_pair(-1, -1);
    const device_chooser chooser;  // before the walk: a bad pattern fails first
    return chooser.choose(devices());
}

int portaudio_system::device_index(int index) {
    if (!running()) return -1;
    portaudio::System& system = portaudio::System::instance();
    if (index < 0 || index >= system.deviceCount()) return -1;
    return system.deviceByIndex(index).index();
}

std::unique_ptr<audio_system::stream> portaudio_system::open(const audio_buffer::ptr& buffer,
                                                             buffer_stream::direction which,
                                                             int device,
                                                             const buffer_stream::format& format) {
    if (!running()) throw portaudio::PaException(paNotInitialized);
    return std::unique_ptr<stream>(new portaudio_stream(buffer, which, device, format));
}

}  // namespace audio
}  // namespace tirov

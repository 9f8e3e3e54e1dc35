#include "core/studio/portaudio_system.h"

#include <portaudio.h>

#include <boost/format.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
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

// PortAudio's life and its open streams. Pa_Terminate frees every stream still open, so a
// worker that closed its stream afterwards freed it a second time (or, once PortAudio had
// started again, freed memory of the new session), and Pa_Terminate racing a worker's own
// Pa_CloseStream freed it twice at once. So PortAudio is never stopped while a stream of ours
// is open: a shut-down that gave up on a worker leaves it running, and the worker closes its
// stream when it ends. The lock also keeps start, stop, the device lists and stream opening
// apart; closing a stream, which may wait for the audio thread, happens outside it.
boost::mutex lifetime_mutex;
int open_streams = 0;  // guarded by lifetime_mutex

bool running_locked() {
    return portaudio::System::exists();
}

// Counts one open stream, once counted, until it goes; declared before the stream so that it
// goes after it.
class open_stream_count {
public:
    open_stream_count() : m_counted(false) {}
    ~open_stream_count() {
        if (!m_counted) return;
        boost::lock_guard<boost::mutex> lock(lifetime_mutex);
        --open_streams;
    }
    open_stream_count(const open_stream_count&) = delete;
    open_stream_count& operator=(const open_stream_count&) = delete;

    // lifetime_mutex held.
    void count() {
        ++open_streams;
        m_counted = true;
    }

private:
    bool m_counted;
};

// Made with lifetime_mutex held; a stream PortAudio refuses is never counted.
class portaudio_stream : public audio_system::stream {
public:
    portaudio_stream(const audio_buffer::ptr& buffer, buffer_stream::direction which, int device,
                     const buffer_stream::format& format)
        : m_stream(buffer, which, device, format) {
        m_count.count();
    }

    void start() override { m_stream.start(); }
    bool is_active() const override { return m_stream.is_active(); }

private:
    open_stream_count m_count;
    buffer_stream m_stream;
};

}  // namespace

void portaudio_system::start() {
    boost::lock_guard<boost::mutex> lock(lifetime_mutex);
    // PortAudio's back-end libraries are not made to be unloaded with the module: JACK's client
    // library loses what its static initialisers allocated each time it goes. PortAudio and what
    // it loaded stay for the rest of the process.
    platform::loaded_image::keep(reinterpret_cast<const void*>(&Pa_Initialize));
    portaudio::System::initialize();
}

void portaudio_system::stop() {
    boost::lock_guard<boost::mutex> lock(lifetime_mutex);
    if (open_streams > 0) {
        TIROV_LOG_WARN(boost::format("%1% audio stream(s) still open: PortAudio stays running") %
                       open_streams);
        return;
    }
    portaudio::System::terminate();
}

bool portaudio_system::running() {
    boost::lock_guard<boost::mutex> lock(lifetime_mutex);
    return running_locked();
}

int portaudio_system::stream_count() {
    boost::lock_guard<boost::mutex> lock(lifetime_mutex);
    return open_streams;
}

std::vector<device_info> portaudio_system::devices() {
    boost::lock_guard<boost::mutex> lock(lifetime_mutex);
    return devices_locked();
}

std::vector<device_info> portaudio_system::devices_locked() {
    std::vector<device_info> result;
    if (!running_locked()) return result;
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
    return chooser.choose(devices());  // none when PortAudio stopped in between
}

int portaudio_system::device_index(int index) {
    boost::lock_guard<boost::mutex> lock(lifetime_mutex);
    if (!running_locked()) return -1;
    portaudio::System& system = portaudio::System::instance();
    if (index < 0 || index >= system.deviceCount()) return -1;
    return system.deviceByIndex(index).index();
}

std::unique_ptr<audio_system::stream> portaudio_system::open(const audio_buffer::ptr& buffer,
                                                             buffer_stream::direction which,
                                                             int device,
                                                             const buffer_stream::format& format) {
    boost::lock_guard<boost::mutex> lock(lifetime_mutex);
    if (!running_locked()) throw portaudio::PaException(paNotInitialized);
    return std::unique_ptr<stream>(new portaudio_stream(buffer, which, device, format));
}

}  // namespace audio
}  // namespace tirov

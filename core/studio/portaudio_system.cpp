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
#include <utility>

#include "core/studio/wake_signal.h"
#include "core/util/log.h"
#include "loader/loaded_image.h"
#include "loader/module_static.h"

namespace tirov {
namespace audio {

namespace {

// PortAudio's life, our streams on it and the device list taken when it started.
//
// Pa_Terminate frees every stream still open, so a worker that closed its stream afterwards freed
// it a second time (or, once PortAudio had started again, freed memory of the new session), and
// Pa_Terminate racing a worker's own Pa_CloseStream freed it twice at once. So PortAudio is never
// stopped while a stream of ours is open or being opened: a stream counts from before its
// Pa_OpenStream until after its Pa_CloseStream, and a shut-down that gave up on a worker leaves
// PortAudio running; the worker closes its stream when it ends.
//
// Two locks. `life` serialises PortAudio's start and stop (Pa_Initialize, Pa_Terminate) and is
// held across them: Pa_Initialize opens every device to list it and may wait for a device as
// long as the device takes, so only the thread that starts or stops PortAudio takes it (the
// module starts it on a worker, audio_start, and stops it once every worker has ended).
// `mutex` guards the bookkeeping: our own count of starts, the count of our streams and the
// device list. It is held for that only, never across starting or stopping PortAudio or
// opening, starting, stopping or closing a stream: the browser's thread takes it (device
// lists, whether PortAudio runs) and must not wait for a device. PortAudio lists the devices
// only when it starts, so the list is taken then, and the browser's thread makes no PortAudio
// call at all. Workers use both to the end of the process when a shut-down gave up on them
// (module_static).
struct lifetime_state {
    boost::mutex life;
    boost::mutex mutex;
    int starts = 0;  // starts that succeeded, less the stops that ended them
    int open_streams = 0;
    std::vector<device_info> listed;  // empty while PortAudio is stopped
};

lifetime_state& lifetime() {
    static platform::module_static<lifetime_state> instance(new lifetime_state);
    return *instance;
}

bool running_locked() {
    return lifetime().starts > 0;
}

std::vector<device_info> list_devices() {
    std::vector<device_info> result;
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

// One open stream counted, from its construction to its destruction; declared before the
// stream so that it counts the stream's whole open and close. Throws paNotInitialized, counting
// nothing, while PortAudio is stopped. A stream that could not be closed stays counted for the
// rest of the process (keep()), so PortAudio, whose stop would close it, stays running.
class open_stream_count {
public:
    open_stream_count() {
        boost::lock_guard<boost::mutex> lock(lifetime().mutex);
        if (!running_locked()) throw portaudio::PaException(paNotInitialized);
        ++lifetime().open_streams;
    }
    ~open_stream_count() {
        if (m_kept) return;
        boost::lock_guard<boost::mutex> lock(lifetime().mutex);
        --lifetime().open_streams;
    }
    void keep() { m_kept = true; }
    open_stream_count(const open_stream_count&) = delete;
    open_stream_count& operator=(const open_stream_count&) = delete;

private:
    bool m_kept = false;
};

// Opened and closed without the lifetime lock; a stream PortAudio refuses leaves the count as it
// was.
class portaudio_stream : public audio_system::stream {
public:
    portaudio_stream(const audio_buffer::ptr& buffer, buffer_stream::direction which, int device,
                     const buffer_stream::format& format, const std::function<bool()>& wanted)
        : m_stream(buffer, which, device, format, &wake_signal::raise, wanted) {}
    ~portaudio_stream() override {
        if (!m_stream.closable()) m_count.keep();
    }

    void start() override { m_stream.start(); }
    bool is_active() const override { return m_stream.is_active(); }
    bool failed() const override { return m_stream.failed(); }
    bool start_failed() const override { return m_stream.start_failed(); }
    void detach() override { m_stream.detach(); }

private:
    open_stream_count m_count;
    buffer_stream m_stream;
};

}  // namespace

void portaudio_system::start() {
    lifetime_state& l = lifetime();
    boost::lock_guard<boost::mutex> life(l.life);
    // PortAudio's back-end libraries are not made to be unloaded with the module: JACK's client
    // library loses what its static initialisers allocated each time it goes. PortAudio and what
    // it loaded stay for the rest of the process.
    platform::loaded_image::keep(reinterpret_cast<const void*>(&Pa_Initialize));
    portaudio::System::initialize();  // opens every device: may wait long
    std::vector<device_info> found = list_devices();
    boost::lock_guard<boost::mutex> lock(l.mutex);
    ++l.starts;
    l.listed = std::move(found);
}

void portaudio_system::stop() {
    lifetime_state& l = lifetime();
    boost::lock_guard<boost::mutex> life(l.life);
    {
        boost::lock_guard<boost::mutex> lock(l.mutex);
        if (l.open_streams > 0) {
            TIROV_LOG_WARN(
                boost::format("%1% audio stream(s) still open: PortAudio stays running") %
                l.open_streams);
            return;
        }
        if (l.starts == 0) return;  // no start succeeded: nothing to stop
        // The last start ends: the list goes, and no stream opens from here on.
        if (--l.starts == 0) l.listed.clear();
    }
    portaudio::System::terminate();
}

bool portaudio_system::running() {
    boost::lock_guard<boost::mutex> lock(lifetime().mutex);
    return running_locked();
}

int portaudio_system::stream_count() {
    boost::lock_guard<boost::mutex> lock(lifetime().mutex);
    return lifetime().open_streams;
}

std::vector<device_info> portaudio_system::devices() {
    boost::lock_guard<boost::mutex> lock(lifetime().mutex);
    return lifetime().listed;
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
    const device_chooser chooser;  // first: a bad pattern fails whether or not devices are known
    if (!running()) return std::make_pair(-1, -1);
    return chooser.choose(devices());  // none when PortAudio stopped in between
}

int portaudio_system::device_index(int index) {
    const std::vector<device_info> found = devices();
    if (index < 0 || static_cast<std::size_t>(index) >= found.size()) return -1;
    return found[static_cast<std::size_t>(index)].index;
}

std::unique_ptr<audio_system::stream> portaudio_system::open(const audio_buffer::ptr& buffer,
                                                             buffer_stream::direction which,
                                                             int device,
                                                             const buffer_stream::format& format,
                                                             const std::function<bool()>& wanted) {
    return std::unique_ptr<stream>(new portaudio_stream(buffer, which, device, format, wanted));
}

}  // namespace audio
}  // namespace tirov

#include "core/audio/buffer_stream.h"

#include <boost/format.hpp>
#include <exception>
#include <portaudiocpp/Device.hxx>
#include <portaudiocpp/DirectionSpecificStreamParameters.hxx>
#include <portaudiocpp/Exception.hxx>
#include <portaudiocpp/MemFunCallbackStream.hxx>
#include <portaudiocpp/StreamParameters.hxx>
#include <portaudiocpp/System.hxx>

#include "core/audio/stream_limits.h"
#include "core/util/log.h"

namespace tirov {
namespace audio {

namespace {

PaError error_of(stream_limits::parameter refused) {
    if (refused == stream_limits::sample_rate) return paInvalidSampleRate;
    if (refused == stream_limits::frames_per_buffer) return paBufferTooBig;
    return paInvalidChannelCount;
}

}  // namespace

buffer_stream::buffer_stream(const audio_buffer::ptr& buffer, direction which, int device_index,
                             const format& stream_format)
    : m_buffer(buffer) {
    if (!buffer || device_index < 0) throw portaudio::PaException(paInvalidDevice);
    const unsigned long channels =
        stream_format.channels < 1 ? 0 : static_cast<unsigned long>(stream_format.channels);
    if (const auto refused = stream_limits::check(stream_format.sample_rate,
                                                  stream_format.frames_per_buffer, channels))
        throw portaudio::PaException(error_of(refused->which()));
    portaudio::Device& device = portaudio::System::instance().deviceByIndex(device_index);
    const bool recording = which == record;
    const portaudio::DirectionSpecificStreamParameters device_parameters(
        device, stream_format.channels, portaudio::INT16, false,
        recording ? device.defaultLowInputLatency() : device.defaultLowOutputLatency(), nullptr);
    const portaudio::DirectionSpecificStreamParameters none =
        portaudio::DirectionSpecificStreamParameters::null();
    const portaudio::StreamParameters parameters(
        recording ? device_parameters : none, recording ? none : device_parameters,
        stream_format.sample_rate, stream_format.frames_per_buffer, paClipOff);
    m_stream.reset(new stream_type(
        parameters, *buffer,
        recording ? &audio_buffer::record_callback : &audio_buffer::playback_callback));
}

buffer_stream::~buffer_stream() {
    try {
        // Closed here so that a failure is logged, not thrown from the stream's destructor.
        if (m_stream) m_stream->close();
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("closing the audio stream failed: %1%") % e.what());
    }
}

void buffer_stream::start() {
    m_stream->start();
}

bool buffer_stream::is_active() const {
    try {
        return m_stream->isActive();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace audio
}  // namespace tirov

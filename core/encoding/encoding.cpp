/*
 * Keeps the stream parameters common to the encoders and turns unusable ones into script errors.
 * Derived encoders call the checks with their own format name and limits, so the message tells
 * which format refused which value. Sample data passes through here only in append_samples, which
 * gives the same bytes on hosts of either byte order.
 */
#include "core/encoding/encoding.h"

#include <boost/format.hpp>
#include <cmath>

#include "ScriptingCore/script_error.h"

namespace tirov {

encoding::encoding(double sample_rate, portaudio::SampleDataFormat sample_format,
                   unsigned long channels, bool interleaved)
    : m_sample_rate(sample_rate),
      m_sample_format(sample_format),
      m_channels(channels),
      m_interleaved(interleaved) {}

encoding::~encoding() {}

int encoding::sample_bits() const {
    switch (m_sample_format) {
        case portaudio::FLOAT32:
        case portaudio::INT32:
            return 32;
        case portaudio::INT24:
            return 24;
        case portaudio::INT8:
        case portaudio::UINT8:
            return 8;
        default:
            return 16;
    }
}

unsigned long encoding::integer_sample_rate(const char* encoding_name, unsigned long highest,
                                            unsigned long lowest) const {
    // Also refuses NaN, which fails every comparison.
    if (!(m_sample_rate >= static_cast<double>(lowest) &&
          m_sample_rate < static_cast<double>(highest) + 1.0))
        refuse_sample_rate(encoding_name);
    return static_cast<unsigned long>(m_sample_rate);
}

void encoding::refuse_sample_rate(const char* encoding_name) const {
    throw PF::script_error(
        (boost::format("unsupported sample rate %1% for %2%") % m_sample_rate % encoding_name)
            .str());
}

void encoding::require_channels(const char* encoding_name, unsigned long first,
                                unsigned long last) const {
    // A first of 1 also rules out 0 channels, by which for_each_chunk divides.
    if (m_channels < first || m_channels > last)
        throw PF::script_error(
            (boost::format("unsupported channel count %1% for %2%") % m_channels % encoding_name)
                .str());
}

void encoding::append_samples(binary& out, const std::vector<short>& samples) {
    if (samples.empty()) return;
    const unsigned long bytes = samples.size() * 2;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    out.push(reinterpret_cast<const char*>(samples.data()), bytes);
#else
    const unsigned long start = out.size();
    out.resize(start + bytes);
    char* p = out.str() + start;
    // Low byte first: 0x1234 is stored as 34 12, and -2 as FE FF.
    for (short s : samples) {
        *p++ = static_cast<char>(s & 0xFF);
        *p++ = static_cast<char>((s >> 8) & 0xFF);
    }
#endif
}

}  // namespace tirov

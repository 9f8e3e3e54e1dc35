/*
 * Builds test input, encodes it through the factory and reads the result back as a string or as
 * little-endian integers. encode relies on make, which always asks for non-interleaved streams,
 * and le32 joins two le16 reads. Neither reader checks its offset, so a caller compares the size
 * first.
 */
#include "encoding_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/encoding/encoding_factory.h"
#include "support/command.h"

namespace encoding_test {

// Returns 2 * frames samples; the speech starts over when frames exceeds its length.
std::vector<short> stereo(std::size_t frames) {
    std::vector<short> samples;
    for (std::size_t k = 0; k < frames; ++k) {
        samples.push_back(speech()[k % speech().size()]);
        samples.push_back(static_cast<short>(8000 * std::sin(2 * M_PI * 440 * k / 16000.0)));
    }
    return samples;
}

tirov::encoding::ptr make(const std::string& name, unsigned long channels, double sample_rate,
                          portaudio::SampleDataFormat format) {
    return tirov::encoding_factory::instance.get_encoding(name, sample_rate, format, channels,
                                                          false);
}

tirov::binary encode(const std::string& name, const std::vector<short>& samples,
                     unsigned long channels, double sample_rate) {
    tirov::binary out;
    make(name, channels, sample_rate)->encode(out, samples);
    return out;
}

std::string bytes_of(const tirov::binary& b) {
    return b.size() ? std::string(b.str(), b.size()) : std::string();
}

uint32_t le32(const tirov::binary& b, unsigned long offset) {
    // The cast comes before the shift because a promoted int would overflow for a high half of
    // 0x8000 or more.
    return le16(b, offset) | uint32_t(le16(b, offset + 2)) << 16;
}

uint16_t le16(const tirov::binary& b, unsigned long offset) {
    // Unsigned bytes keep values above 0x7F from sign-extending into the high byte.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(b.str()) + offset;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool run(const std::string& command_line, std::string* output) {
    const tirov_test::command_result r = tirov_test::run_command(command_line);
    EXPECT_EQ(r.exit_code, 0) << command_line << "\n" << r.output;
    if (output) *output = r.output;
    return r.exit_code == 0;
}

}  // namespace encoding_test

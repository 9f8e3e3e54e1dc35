#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/binary/binary.h"
#include "core/encoding/encoding.h"
#include "support/audio_samples.h"

namespace encoding_test {

// The speech fixture and the signal-to-noise measure, shared with other tests.
using tirov_test::snr_db;
using tirov_test::speech;

// Two channels interleaved: the speech on the left, a 440 Hz tone on the right.
std::vector<short> stereo(std::size_t frames);

tirov::encoding::ptr make(const std::string& name, unsigned long channels = 1,
                          double sample_rate = 16000,
                          portaudio::SampleDataFormat format = portaudio::INT16);
tirov::binary encode(const std::string& name, const std::vector<short>& samples,
                     unsigned long channels = 1, double sample_rate = 16000);

std::string bytes_of(const tirov::binary& b);
uint32_t le32(const tirov::binary& b, unsigned long offset);
uint16_t le16(const tirov::binary& b, unsigned long offset);

// Runs a shell command and fails the calling test (returning false) when it does not exit 0.
bool run(const std::string& command_line, std::string* output = nullptr);

}  // namespace encoding_test

/*
 * Supplies the speech samples and measures how far a decoded copy strays from its source.
 */
#include "support/audio_samples.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "support/test_files.h"

namespace tirov_test {

const std::vector<short>& speech() {
    static const std::vector<short> samples = [] {
        const std::vector<int16_t> s = read_samples(fixture("speech16.raw"));
        return std::vector<short>(s.begin(), s.end());
    }();
    return samples;
}

double snr_db(const std::vector<short>& source, const std::vector<short>& decoded) {
    double signal = 0, noise = 0;
    for (std::size_t k = 0; k < source.size() && k < decoded.size(); ++k) {
        signal += double(source[k]) * source[k];
        noise += double(source[k] - decoded[k]) * (source[k] - decoded[k]);
    }
    // The floor of 1 keeps an exact copy from dividing by zero: {100, 0} against itself gives 10 *
    // log10(10000 / 1) = 40 dB.
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

}  // namespace tirov_test

#pragma once

#include <vector>

namespace tirov_test {

// The speech fixture "speech16.raw": 16 kHz mono, 4.4 s; read once.
const std::vector<short>& speech();

// Signal-to-noise ratio of `decoded` against `source` over the samples both have, in dB.
double snr_db(const std::vector<short>& source, const std::vector<short>& decoded);

}  // namespace tirov_test

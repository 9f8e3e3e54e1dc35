// The IMA ADPCM codec: decoding any codes from any state agrees, sample by sample and state
// by state, with a plain decoder written from the standard's tables; and decoding what the
// encoder made from any samples retraces the encoder's own predictor.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "core/adpcm/zarq_dvi_adpcm.h"
#include "fuzz_support.h"

namespace {

// Step sizes by index. The 89 entries are why an index must stay within 0 to 88.
const int steps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the whole 4-bit code. Bit 8 is only the sign, so the two halves are equal: small
// codes shrink the step, large ones grow it.
const int index_change[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// The reference decoder. From predictor 0 and index 0 the step is 7, so code 7 gives a delta of 0
// + 7 + 3 + 1 = 11: the predictor becomes 11 and the index 8.
struct plain_state {
    int predictor;
    int index;
    int16_t decode(unsigned code) {
        const int step = steps[index];
        // Each part is shifted separately, and the bits lost in each shift matter: a single
        // multiplication could round differently and disagree with the codec.
        int delta = step >> 3;
        if (code & 4) delta += step;
        if (code & 2) delta += step >> 1;
        if (code & 1) delta += step >> 2;
        predictor += (code & 8) ? -delta : delta;
        // Clamped in int before the narrowing below, so an overshoot saturates and does not wrap.
        if (predictor > 32767) predictor = 32767;
        if (predictor < -32768) predictor = -32768;
        index += index_change[code & 15];
        // Keeps the next table lookup in range.
        if (index < 0) index = 0;
        if (index > 88) index = 88;
        return static_cast<int16_t>(predictor);
    }
};

// Ties a codec state to a scope: created with a predictor and index, freed when the owner goes.
struct state_owner {
    explicit state_owner(int16_t predictor, uint8_t index)
        : state(zarq_dvi_adpcm_new_with_previous_sample(predictor)) {
        FUZZ_CHECK(state);
        zarq_dvi_adpcm_set_previous_index(state, index);
    }
    ~state_owner() { zarq_dvi_adpcm_free(state); }
    zarq_dvi_adpcm_state* state;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int16_t predictor = input.ConsumeIntegral<int16_t>();
    const uint8_t index = input.ConsumeIntegral<uint8_t>();
    const bool odd = input.ConsumeBool();
    // Half of the remaining bytes become codes and the rest samples: of 9 bytes, 4 are codes and 5
    // make two samples, the last byte going unused.
    const std::vector<uint8_t> codes = input.ConsumeBytes<uint8_t>(input.remaining_bytes() / 2);
    const std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();

    // Decoding: the codec against the plain decoder (an index past 88 counts as 88).
    const std::size_t n = codes.empty() ? 0 : codes.size() * 2 - (odd ? 1 : 0);
    // One element more than n, as a guard. With odd set, the last high nibble is left out: 3 bytes
    // give 5 codes.
    std::vector<int16_t> decoded(n + 1, 0x5a5a);
    state_owner decoder(predictor, index);
    FUZZ_CHECK(zarq_dvi_adpcm_decode_codes(decoder.state, codes.data(), n, decoded.data()) == n);
    FUZZ_CHECK(decoded[n] == 0x5a5a);  // nothing written past the end
    plain_state plain{predictor, index > 88 ? 88 : index};
    for (std::size_t k = 0; k < n; ++k) {
        // The low nibble comes first: byte 0x21 holds code 1, then code 2.
        const unsigned code = (codes[k / 2] >> (k % 2 ? 4 : 0)) & 15;
        FUZZ_CHECK(decoded[k] == plain.decode(code));
    }
    FUZZ_CHECK(zarq_dvi_adpcm_previous_sample(decoder.state) == plain.predictor);
    FUZZ_CHECK(zarq_dvi_adpcm_previous_index(decoder.state) == plain.index);

    // Encoding: the packed codes decode to the encoder's own predictor values.
    std::vector<int16_t> samples(rest.size() / 2);
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k] = static_cast<int16_t>(rest[2 * k] | rest[2 * k + 1] << 8);
    // Room for two codes a byte, rounded up, plus a guard byte: 5 samples need 3 bytes, so 4 are
    // allocated.
    std::vector<uint8_t> packed((samples.size() + 1) / 2 + 1, 0xa5);
    state_owner encoder(predictor, index);
    FUZZ_CHECK(zarq_dvi_adpcm_encode_codes(encoder.state, samples.data(), samples.size(),
                                           packed.data()) == samples.size());
    FUZZ_CHECK(packed.back() == 0xa5);
    // With an odd count the last byte is half used, and its high nibble must be zero.
    if (samples.size() % 2) FUZZ_CHECK((packed[samples.size() / 2] >> 4) == 0);
    // Two more states from the same start: one encodes sample by sample, the other decodes each
    // code, and their predictors must match after every step.
    state_owner step_by_step(predictor, index);
    state_owner retrace(predictor, index);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const uint8_t code = zarq_dvi_adpcm_encode_sample(step_by_step.state, samples[k]);
        FUZZ_CHECK(code < 16);
        FUZZ_CHECK(code == ((packed[k / 2] >> (k % 2 ? 4 : 0)) & 15));
        FUZZ_CHECK(zarq_dvi_adpcm_decode_sample(retrace.state, code) ==
                   zarq_dvi_adpcm_previous_sample(step_by_step.state));
        FUZZ_CHECK(zarq_dvi_adpcm_previous_index(step_by_step.state) <= 88);
    }
    // Encoding in one call must end on the same predictor as encoding one sample at a time.
    FUZZ_CHECK(zarq_dvi_adpcm_previous_sample(encoder.state) ==
               zarq_dvi_adpcm_previous_sample(step_by_step.state));
    return 0;
}

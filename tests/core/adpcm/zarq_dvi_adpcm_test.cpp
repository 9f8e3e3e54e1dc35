#include "core/adpcm/zarq_dvi_adpcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

struct state_deleter {
    void operator()(zarq_dvi_adpcm_state* s) const { zarq_dvi_adpcm_free(s); }
};
typedef std::unique_ptr<zarq_dvi_adpcm_state, state_deleter> state_ptr;

state_ptr new_state(int16_t previous = 0) {
    state_ptr s(zarq_dvi_adpcm_new_with_previous_sample(previous));
    EXPECT_TRUE(s);
    return s;
}

TEST(zarq_dvi_adpcm, new_states_and_setters) {
    state_ptr s(zarq_dvi_adpcm_new());
    ASSERT_TRUE(s);
    EXPECT_EQ(zarq_dvi_adpcm_previous_sample(s.get()), 0);
    EXPECT_EQ(zarq_dvi_adpcm_previous_index(s.get()), 0);

    state_ptr t = new_state(-1234);
    EXPECT_EQ(zarq_dvi_adpcm_previous_sample(t.get()), -1234);
    EXPECT_EQ(zarq_dvi_adpcm_previous_index(t.get()), 0);

    zarq_dvi_adpcm_set_previous_sample(t.get(), 77);
    zarq_dvi_adpcm_set_previous_index(t.get(), 88);
    EXPECT_EQ(zarq_dvi_adpcm_previous_sample(t.get()), 77);
    EXPECT_EQ(zarq_dvi_adpcm_previous_index(t.get()), 88);
    // An index past the table is held at its end rather than read beyond it.
    zarq_dvi_adpcm_set_previous_index(t.get(), 200);
    EXPECT_EQ(zarq_dvi_adpcm_previous_index(t.get()), 88);
    zarq_dvi_adpcm_encode_sample(t.get(), 0);

    zarq_dvi_adpcm_reset(t.get());
    EXPECT_EQ(zarq_dvi_adpcm_previous_sample(t.get()), 0);
    EXPECT_EQ(zarq_dvi_adpcm_previous_index(t.get()), 0);
    zarq_dvi_adpcm_free(nullptr);
}

// Worked by hand from the standard tables: step 7 at index 0, 16 at index 8, 34 at 16.
TEST(zarq_dvi_adpcm, encodes_a_known_sequence) {
    struct step {
        int16_t sample;
        int code, predictor, index;
    };
    const step steps[] = {
        {100, 7, 11, 8},  // far above: every magnitude bit, index + 8
        {100, 7, 41, 16},
        {0, 12, 3, 18},  // below: sign bit; 41 >= 34 gives 4, the rest is below 17 and 8
        {3, 0, 8, 17},   // equal counts as positive: code 0 still adds step / 8
    };
    state_ptr s = new_state();
    for (const auto& st : steps) {
        EXPECT_EQ(zarq_dvi_adpcm_encode_sample(s.get(), st.sample), st.code) << st.sample;
        EXPECT_EQ(zarq_dvi_adpcm_previous_sample(s.get()), st.predictor);
        EXPECT_EQ(zarq_dvi_adpcm_previous_index(s.get()), st.index);
    }

    state_ptr d = new_state();
    for (const auto& st : steps) {
        EXPECT_EQ(zarq_dvi_adpcm_decode_sample(d.get(), static_cast<uint8_t>(st.code)),
                  st.predictor);
        EXPECT_EQ(zarq_dvi_adpcm_previous_index(d.get()), st.index);
    }
}

// For every step index and every difference a sample can have from the predictor, the code is
// the standard's: its magnitude is the largest one whose move (read back with the decoder, less
// the step / 8 every code adds) does not exceed the difference, its sign bit says whether the
// sample lies below the predictor, and the state moves as decoding that code moves it.
TEST(zarq_dvi_adpcm, every_difference_at_every_step_index_gives_the_standard_code) {
    const state_ptr e = new_state(), d = new_state();
    auto start = [](zarq_dvi_adpcm_state* s, int predictor, uint8_t index) {
        zarq_dvi_adpcm_set_previous_sample(s, static_cast<int16_t>(predictor));
        zarq_dvi_adpcm_set_previous_index(s, index);
    };
    for (uint8_t index = 0; index <= 88; ++index) {
        // The moves of the eight magnitudes, as the decoder makes them from the bottom of the
        // range (where no move reaches the clamp).
        int move[8];
        for (unsigned m = 0; m < 8; ++m) {
            start(d.get(), -32768, index);
            move[m] = zarq_dvi_adpcm_decode_sample(d.get(), static_cast<uint8_t>(m)) + 32768;
        }
        for (int predictor : {-20000, 0, 20000}) {
            for (int sample = -32768; sample <= 32767; ++sample) {
                const int difference = sample - predictor;
                const int magnitude = difference < 0 ? -difference : difference;
                unsigned expected = 0;
                for (unsigned m = 1; m < 8; ++m)
                    if (move[m] - move[0] <= magnitude) expected = m;
                if (difference < 0) expected |= 8;

                start(e.get(), predictor, index);
                start(d.get(), predictor, index);
                const uint8_t code =
                    zarq_dvi_adpcm_encode_sample(e.get(), static_cast<int16_t>(sample));
                ASSERT_EQ(code, expected) << "index " << int(index) << ", predictor " << predictor
                                          << ", sample " << sample;
                ASSERT_EQ(zarq_dvi_adpcm_previous_sample(e.get()),
                          zarq_dvi_adpcm_decode_sample(d.get(), code));
                ASSERT_EQ(zarq_dvi_adpcm_previous_index(e.get()),
                          zarq_dvi_adpcm_previous_index(d.get()));
            }
        }
    }
}

TEST(zarq_dvi_adpcm, silence_stays_at_the_smallest_step) {
    state_ptr s = new_state();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(zarq_dvi_adpcm_encode_sample(s.get(), 0), 0);
        ASSERT_EQ(zarq_dvi_adpcm_previous_index(s.get()), 0);
    }
}

TEST(zarq_dvi_adpcm, predictor_is_clamped_at_both_ends) {
    state_ptr up = new_state(32767);
    for (int i = 0; i < 200; ++i) {
        zarq_dvi_adpcm_encode_sample(up.get(), 32767);
        ASSERT_GE(zarq_dvi_adpcm_previous_sample(up.get()), 32000) << i;  // no wrap-around
    }
    state_ptr down = new_state(-32768);
    for (int i = 0; i < 200; ++i) {
        zarq_dvi_adpcm_encode_sample(down.get(), -32768);
        ASSERT_LE(zarq_dvi_adpcm_previous_sample(down.get()), -32000) << i;
    }
    // Largest steps, largest codes: the decoder saturates and the index stops at 88.
    state_ptr d = new_state(32767);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(zarq_dvi_adpcm_decode_sample(d.get(), 7), 32767);
    EXPECT_EQ(zarq_dvi_adpcm_previous_index(d.get()), 88);
    int previous = 32767;
    for (int i = 0; i < 100; ++i) {
        const int sample = zarq_dvi_adpcm_decode_sample(d.get(), 15);
        ASSERT_LE(sample, previous) << i;  // down and down, never wrapping up
        previous = sample;
    }
    EXPECT_EQ(previous, -32768);
    for (int i = 0; i < 100; ++i) zarq_dvi_adpcm_decode_sample(d.get(), 0);
    EXPECT_EQ(zarq_dvi_adpcm_previous_index(d.get()), 0);
    // Only the low 4 bits of a code count.
    state_ptr a = new_state(), b = new_state();
    EXPECT_EQ(zarq_dvi_adpcm_decode_sample(a.get(), 0xF7),
              zarq_dvi_adpcm_decode_sample(b.get(), 7));
}

TEST(zarq_dvi_adpcm, packs_two_codes_a_byte_low_nibble_first) {
    const int16_t samples[3] = {100, 100, 0};  // codes 7, 7, 12 as above
    uint8_t codes[3] = {0xAA, 0xAA, 0xAA};
    state_ptr s = new_state();
    EXPECT_EQ(zarq_dvi_adpcm_encode_codes(s.get(), samples, 3, codes), 3u);
    EXPECT_EQ(codes[0], 0x77);
    EXPECT_EQ(codes[1], 0x0C);  // the last high nibble is left 0
    EXPECT_EQ(codes[2], 0xAA);  // nothing past ceil(n / 2) bytes
    EXPECT_EQ(zarq_dvi_adpcm_encode_codes(s.get(), samples, 0, codes + 2), 0u);
    EXPECT_EQ(codes[2], 0xAA);
}

TEST(zarq_dvi_adpcm, decoding_reproduces_the_encoders_predictor_and_tracks_the_signal) {
    std::vector<int16_t> signal(5001);
    for (std::size_t k = 0; k < signal.size(); ++k)
        signal[k] = static_cast<int16_t>(9000 * std::sin(k * 0.031) + 3000 * std::sin(k * 0.47));

    // The predictor after each sample, encoding one sample at a time...
    state_ptr one = new_state(-5);
    zarq_dvi_adpcm_set_previous_index(one.get(), 30);
    std::vector<int16_t> predicted;
    for (int16_t x : signal) {
        zarq_dvi_adpcm_encode_sample(one.get(), x);
        predicted.push_back(zarq_dvi_adpcm_previous_sample(one.get()));
    }
    // ...is what decoding the packed codes from the same start gives.
    state_ptr enc = new_state(-5), dec = new_state(-5);
    zarq_dvi_adpcm_set_previous_index(enc.get(), 30);
    zarq_dvi_adpcm_set_previous_index(dec.get(), 30);
    std::vector<uint8_t> codes((signal.size() + 1) / 2);
    std::vector<int16_t> decoded(signal.size());
    zarq_dvi_adpcm_encode_codes(enc.get(), signal.data(), signal.size(), codes.data());
    EXPECT_EQ(zarq_dvi_adpcm_decode_codes(dec.get(), codes.data(), signal.size(), decoded.data()),
              signal.size());
    EXPECT_EQ(decoded, predicted);
    EXPECT_EQ(zarq_dvi_adpcm_previous_sample(dec.get()), zarq_dvi_adpcm_previous_sample(enc.get()));
    EXPECT_EQ(zarq_dvi_adpcm_previous_index(dec.get()), zarq_dvi_adpcm_previous_index(enc.get()));

    double signal_energy = 0, noise_energy = 0;
    for (std::size_t k = 100; k < signal.size(); ++k) {
        signal_energy += double(signal[k]) * signal[k];
        noise_energy += double(signal[k] - decoded[k]) * (signal[k] - decoded[k]);
    }
    EXPECT_GT(10 * std::log10(signal_energy / noise_energy), 20.0);
}

}  // namespace

#include "core/adpcm/zarq_dvi_adpcm.h"

#include <stdlib.h>
#include <string.h>

struct zarq_dvi_adpcm_state {
    int16_t previous_sample; /* the predictor: the last reconstructed sample */
    uint8_t previous_index;  /* index into step_table, 0 to 88 */
};

enum { max_index = 88 };

/* The IMA ADPCM step sizes by step index, as X(index, step): the decoder's table and the
 * encoder's rows below are both made from this one list. */
/* clang-format off */
#define STEPS(X) \
    X(0, 7) X(1, 8) X(2, 9) X(3, 10) X(4, 11) X(5, 12) X(6, 13)                                \
    X(7, 14) X(8, 16) X(9, 17) X(10, 19) X(11, 21) X(12, 23) X(13, 25)                         \
    X(14, 28) X(15, 31) X(16, 34) X(17, 37) X(18, 41) X(19, 45) X(20, 50)                      \
    X(21, 55) X(22, 60) X(23, 66) X(24, 73) X(25, 80) X(26, 88) X(27, 97)                      \
    X(28, 107) X(29, 118) X(30, 130) X(31, 143) X(32, 157) X(33, 173) X(34, 190)               \
    X(35, 209) X(36, 230) X(37, 253) X(38, 279) X(39, 307) X(40, 337) X(41, 371)               \
    X(42, 408) X(43, 449) X(44, 494) X(45, 544) X(46, 598) X(47, 658) X(48, 724)               \
    X(49, 796) X(50, 876) X(51, 963) X(52, 1060) X(53, 1166) X(54, 1282) X(55, 1411)           \
    X(56, 1552) X(57, 1707) X(58, 1878) X(59, 2066) X(60, 2272) X(61, 2499) X(62, 2749)        \
    X(63, 3024) X(64, 3327) X(65, 3660) X(66, 4026) X(67, 4428) X(68, 4871) X(69, 5358)        \
    X(70, 5894) X(71, 6484) X(72, 7132) X(73, 7845) X(74, 8630) X(75, 9493) X(76, 10442)       \
    X(77, 11487) X(78, 12635) X(79, 13899) X(80, 15289) X(81, 16818) X(82, 18500) X(83, 20350) \
    X(84, 22385) X(85, 24623) X(86, 27086) X(87, 29794) X(88, 32767)
/* clang-format on */

#define STEP_VALUE(i, s) s,
static const int16_t step_table[max_index + 1] = {STEPS(STEP_VALUE)};
#undef STEP_VALUE

static const int8_t index_table[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

static int clamp_sample(int value) {
    return value < -32768 ? -32768 : (value > 32767 ? 32767 : value);
}

static int clamp_index(int value) {
    return value < 0 ? 0 : (value > max_index ? max_index : value);
}

/* The encoder's work per step index, so that a sample costs few dependent operations: the
 * standard encoder finds the code's three magnitude bits one after the other (diff >= step,
 * then step / 2, then step / 4, subtracting as it goes). Those weights grow faster than the sum
 * of the smaller ones, so the magnitude m is also the number of thresholds t[1..7] that the
 * difference reaches, t[m] being the sum of m's weights; the seven comparisons are independent.
 * delta[m] is what the predictor moves by (step / 8 plus t[m]) and next[m] the step index that
 * follows. The same results, bit for bit, as the step-by-step encoder. */
struct encoder_row {
    uint16_t threshold[8];
    uint16_t delta[8];
    uint8_t next[8];
};

#define SUM(s, m) (((m)&4 ? (s) : 0) + ((m)&2 ? (s) >> 1 : 0) + ((m)&1 ? (s) >> 2 : 0))
#define NEXT(i, a) ((i) + (a) < 0 ? 0 : ((i) + (a) > max_index ? max_index : (i) + (a)))
#define ROW(i, s)                                                                                 \
    {                                                                                             \
        {SUM(s, 0), SUM(s, 1), SUM(s, 2), SUM(s, 3), SUM(s, 4), SUM(s, 5), SUM(s, 6), SUM(s, 7)}, \
            {((s) >> 3) + SUM(s, 0), ((s) >> 3) + SUM(s, 1), ((s) >> 3) + SUM(s, 2),              \
             ((s) >> 3) + SUM(s, 3), ((s) >> 3) + SUM(s, 4), ((s) >> 3) + SUM(s, 5),              \
             ((s) >> 3) + SUM(s, 6), ((s) >> 3) + SUM(s, 7)},                                     \
        {                                                                                         \
            NEXT(i, -1), NEXT(i, -1), NEXT(i, -1), NEXT(i, -1), NEXT(i, 2), NEXT(i, 4),           \
                NEXT(i, 6), NEXT(i, 8)                                                            \
        }                                                                                         \
    }

#define ENCODER_ROW(i, s) ROW(i, s),
static const struct encoder_row encoder_rows[max_index + 1] = {STEPS(ENCODER_ROW)};
#undef ENCODER_ROW

#undef ROW
#undef NEXT
#undef SUM

/* The predictor and step index work in locals across a run of samples. The comparisons are
 * summed as a tree and the predictor's clamp needs only the side it moves to, which keeps the
 * chain from one sample to the next short. */
static inline unsigned encode_one(int* predictor, int* index, int sample) {
    const struct encoder_row* row = &encoder_rows[*index];
    const int p = *predictor;
    const int diff = sample - p;
    const unsigned magnitude = (unsigned)(diff < 0 ? -diff : diff);
    const unsigned a = (magnitude >= row->threshold[1]) + (magnitude >= row->threshold[2]);
    const unsigned b = (magnitude >= row->threshold[3]) + (magnitude >= row->threshold[4]);
    const unsigned c = (magnitude >= row->threshold[5]) + (magnitude >= row->threshold[6]);
    const unsigned d = magnitude >= row->threshold[7];
    const unsigned m = (a + b) + (c + d);
    const int delta = row->delta[m];
    const int up = p + delta > 32767 ? 32767 : p + delta;
    const int down = p - delta < -32768 ? -32768 : p - delta;
    *predictor = diff < 0 ? down : up;
    *index = row->next[m];
    return (diff < 0 ? 8u : 0u) | m;
}

static inline int decode_one(int* predictor, int* index, unsigned code) {
    const int step = step_table[*index];
    int delta = step >> 3;
    if (code & 4) delta += step;
    if (code & 2) delta += step >> 1;
    if (code & 1) delta += step >> 2;

    *predictor = clamp_sample(code & 8 ? *predictor - delta : *predictor + delta);
    *index = clamp_index(*index + index_table[code]);
    return *predictor;
}

zarq_dvi_adpcm_state* zarq_dvi_adpcm_new(void) {
    return zarq_dvi_adpcm_new_with_previous_sample(0);
}

zarq_dvi_adpcm_state* zarq_dvi_adpcm_new_with_previous_sample(int16_t sample) {
    zarq_dvi_adpcm_state* state = (zarq_dvi_adpcm_state*)malloc(sizeof *state);
    if (state) {
        state->previous_sample = sample;
        state->previous_index = 0;
    }
    return state;
}

void zarq_dvi_adpcm_free(zarq_dvi_adpcm_state* state) {
    free(state);
}

void zarq_dvi_adpcm_reset(zarq_dvi_adpcm_state* state) {
    state->previous_sample = 0;
    state->previous_index = 0;
}

void zarq_dvi_adpcm_set_previous_sample(zarq_dvi_adpcm_state* state, int16_t sample) {
    state->previous_sample = sample;
}

void zarq_dvi_adpcm_set_previous_index(zarq_dvi_adpcm_state* state, uint8_t index) {
    /* An index past the table would read outside it on the next sample. */
    state->previous_index = index > max_index ? max_index : index;
}

int16_t zarq_dvi_adpcm_previous_sample(const zarq_dvi_adpcm_state* state) {
    return state->previous_sample;
}

uint8_t zarq_dvi_adpcm_previous_index(const zarq_dvi_adpcm_state* state) {
    return state->previous_index;
}

uint8_t zarq_dvi_adpcm_encode_sample(zarq_dvi_adpcm_state* state, int16_t sample) {
    int predictor = state->previous_sample;
    int index = state->previous_index;
    const unsigned code = encode_one(&predictor, &index, sample);
    state->previous_sample = (int16_t)predictor;
    state->previous_index = (uint8_t)index;
    return (uint8_t)code;
}

int16_t zarq_dvi_adpcm_decode_sample(zarq_dvi_adpcm_state* state, uint8_t code) {
    int predictor = state->previous_sample;
    int index = state->previous_index;
    decode_one(&predictor, &index, code & 15u);
    state->previous_sample = (int16_t)predictor;
    state->previous_index = (uint8_t)index;
    return (int16_t)predictor;
}

size_t zarq_dvi_adpcm_encode_codes(zarq_dvi_adpcm_state* state, const int16_t* samples, size_t n,
                                   uint8_t* codes) {
    int predictor = state->previous_sample;
    int index = state->previous_index;
    size_t k = 0;
    for (; k + 1 < n; k += 2) {
        const unsigned low = encode_one(&predictor, &index, samples[k]);
        const unsigned high = encode_one(&predictor, &index, samples[k + 1]);
        codes[k / 2] = (uint8_t)(low | high << 4);
    }
    if (k < n) codes[k / 2] = (uint8_t)encode_one(&predictor, &index, samples[k]);
    state->previous_sample = (int16_t)predictor;
    state->previous_index = (uint8_t)index;
    return n;
}

size_t zarq_dvi_adpcm_decode_codes(zarq_dvi_adpcm_state* state, const uint8_t* codes, size_t n,
                                   int16_t* samples) {
    int predictor = state->previous_sample;
    int index = state->previous_index;
    size_t k;
    for (k = 0; k < n; ++k) {
        const unsigned byte = codes[k / 2];
        samples[k] = (int16_t)decode_one(&predictor, &index, k % 2 ? byte >> 4 : byte & 15u);
    }
    state->previous_sample = (int16_t)predictor;
    state->previous_index = (uint8_t)index;
    return n;
}

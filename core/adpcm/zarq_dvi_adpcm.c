#include "core/adpcm/zarq_dvi_adpcm.h"

#include <stdlib.h>
#include <string.h>

struct zarq_dvi_adpcm_state {
    int16_t previous_sample; /* the predictor: the last reconstructed sample */
    uint8_t previous_index;  /* index into step_table, 0 to 88 */
};

enum { max_index = 88 };

static const int16_t step_table[max_index + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

static const int8_t index_table[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

static int clamp_sample(int value) {
    return value < -32768 ? -32768 : (value > 32767 ? 32767 : value);
}

static int clamp_index(int value) { return value < 0 ? 0 : (value > max_index ? max_index : value); }

/* The predictor and step index work in locals across a run of samples; the bit tests are
 * written so that the compiler can use conditional moves, which keeps the encoder fast on
 * speech, where the branches would be unpredictable. */
static inline unsigned encode_one(int* predictor, int* index, int sample) {
    const int step = step_table[*index];
    int diff = sample - *predictor;
    const unsigned sign = diff < 0 ? 8u : 0u;
    if (sign) diff = -diff;

    unsigned code = sign;
    int delta = step >> 3;
    if (diff >= step) {
        code |= 4;
        diff -= step;
        delta += step;
    }
    if (diff >= step >> 1) {
        code |= 2;
        diff -= step >> 1;
        delta += step >> 1;
    }
    if (diff >= step >> 2) {
        code |= 1;
        delta += step >> 2;
    }

    *predictor = clamp_sample(sign ? *predictor - delta : *predictor + delta);
    *index = clamp_index(*index + index_table[code]);
    return code;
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

zarq_dvi_adpcm_state* zarq_dvi_adpcm_new(void) { return zarq_dvi_adpcm_new_with_previous_sample(0); }

zarq_dvi_adpcm_state* zarq_dvi_adpcm_new_with_previous_sample(int16_t sample) {
    zarq_dvi_adpcm_state* state = (zarq_dvi_adpcm_state*)malloc(sizeof *state);
    if (state) {
        state->previous_sample = sample;
        state->previous_index = 0;
    }
    return state;
}

void zarq_dvi_adpcm_free(zarq_dvi_adpcm_state* state) { free(state); }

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

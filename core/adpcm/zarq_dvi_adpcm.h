#ifndef ZARQ_DVI_ADPCM_H
#define ZARQ_DVI_ADPCM_H

/* DVI/IMA ADPCM: 16-bit samples to 4-bit codes and back, with the standard step-size and
 * index tables. One state serves one channel's stream; the caller creates it, passes it to
 * every call of that stream in order, and frees it. No shared data besides the constant
 * tables. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zarq_dvi_adpcm_state zarq_dvi_adpcm_state;

/* A new state: predictor 0, step index 0. Null when memory runs out. */
zarq_dvi_adpcm_state* zarq_dvi_adpcm_new(void);
/* A new state with the given predictor and step index 0. Null when memory runs out. */
zarq_dvi_adpcm_state* zarq_dvi_adpcm_new_with_previous_sample(int16_t sample);
/* Releases a state; null is allowed. */
void zarq_dvi_adpcm_free(zarq_dvi_adpcm_state* state);

void zarq_dvi_adpcm_reset(zarq_dvi_adpcm_state* state);
void zarq_dvi_adpcm_set_previous_sample(zarq_dvi_adpcm_state* state, int16_t sample);
/* Step index 0 to 88; a larger value is taken as 88. */
void zarq_dvi_adpcm_set_previous_index(zarq_dvi_adpcm_state* state, uint8_t index);
int16_t zarq_dvi_adpcm_previous_sample(const zarq_dvi_adpcm_state* state);
uint8_t zarq_dvi_adpcm_previous_index(const zarq_dvi_adpcm_state* state);

/* The 4-bit code (0 to 15) of one sample; updates the state. */
uint8_t zarq_dvi_adpcm_encode_sample(zarq_dvi_adpcm_state* state, int16_t sample);
/* The sample reconstructed from a code (only its low 4 bits count); updates the state. */
int16_t zarq_dvi_adpcm_decode_sample(zarq_dvi_adpcm_state* state, uint8_t code);

/* Encodes n samples into ceil(n / 2) bytes, two codes a byte: sample k goes to byte k / 2,
 * in the low 4 bits for even k and the high 4 bits for odd k. Returns n. */
size_t zarq_dvi_adpcm_encode_codes(zarq_dvi_adpcm_state* state, const int16_t* samples, size_t n,
                                   uint8_t* codes);
/* Decodes n codes packed as above into n samples. Returns n. */
size_t zarq_dvi_adpcm_decode_codes(zarq_dvi_adpcm_state* state, const uint8_t* codes, size_t n,
                                   int16_t* samples);

#ifdef __cplusplus
}
#endif

#endif /* ZARQ_DVI_ADPCM_H */

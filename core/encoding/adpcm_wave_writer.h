#pragma once

#include <cstdint>

#include "core/binary/binary.h"
#include "core/encoding/encoding_stopped.h"

namespace tirov {

// Writes IMA ADPCM WAVE files (format tag 0x11, 4 bits per sample): a 60-byte header with a
// fact chunk holding the frame count, then blocks of 512 bytes per channel holding 1017
// frames each. Shared by the "wav_dvi_adpcm" encoding and the recognition upload.
//
// Each block starts with one 4-byte header per channel (the channel's first sample, its step
// index, 0); the codes of the remaining frames follow in 4-byte words, 8 codes a word, the
// channels' words taking turns. The step index of each channel carries over from block to
// block. The last block is not padded to the full block: a mono one holds exactly its codes,
// two a byte, the earlier in the low nibble (4 + frames / 2 bytes, an odd code count leaving the
// last high nibble 0), which is the layout the speech-assessment service reads; with more
// channels it holds the remaining frames in as many whole words as they need, the unused codes
// repeating the channel's last sample, since the channels' words take turns.
class adpcm_wave_writer {
public:
    static const unsigned header_size = 60;
    static const unsigned samples_per_block = 1017;  // frames per block, for any channel count
    static const unsigned max_channels = 127;        // the block align is a 16-bit field

    static unsigned block_align(unsigned channels) { return 512 * channels; }
    // Size of the data chunk holding `frames` frames.
    static uint64_t data_size(uint64_t frames, unsigned channels);

    // Appends a whole file holding `count` interleaved samples of `channels` channels at
    // `sample_rate` Hz to out. A last, partial frame is completed with silence. Throws
    // std::invalid_argument for a channel count of 0 or above max_channels, a sample rate of
    // 0, or a recording too long for a WAVE file; encoding_stopped when `stop` is found set
    // before a block (out then holds an incomplete file).
    static void write(binary& out, const short* samples, uint64_t count, uint32_t sample_rate,
                      unsigned channels, const stop_request& stop = stop_request());
};

}  // namespace tirov

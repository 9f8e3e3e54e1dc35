/*
 * Appends a WAVE file of 4-bit DVI ADPCM audio to a buffer. The sizes are worked out first,
 * because the header carries them and the buffer is grown once; the blocks then follow through a
 * moving pointer that must end where those sizes said. Mono is encoded straight into the buffer,
 * while several channels go through a side block that interleaves their codes word by word. Each
 * channel keeps one codec state across all blocks.
 */
#include "core/encoding/adpcm_wave_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/adpcm/zarq_dvi_adpcm.h"
#include "core/binary/little_endian.h"

namespace tirov {

namespace {

// Eight 4-bit codes fill one 4-byte word, the unit in which channels alternate.
const unsigned codes_per_word = 8;
const unsigned word_bytes = 4;
const unsigned block_header_bytes = 4;  // per channel

// Lets unique_ptr release the codec's states, also when write is left by an exception.
struct state_deleter {
    void operator()(zarq_dvi_adpcm_state* state) const { zarq_dvi_adpcm_free(state); }
};
typedef std::unique_ptr<zarq_dvi_adpcm_state, state_deleter> state_ptr;

// Whole code words a channel needs for the frames after the block's first.
uint64_t words_after_first(uint64_t frames_in_block) {
    // Rounds up: 10 frames leave 9 codes, so 2 words; a single frame needs none.
    return (frames_in_block - 1 + codes_per_word - 1) / codes_per_word;
}

// Codes a channel writes for the frames after the block's first: mono exactly those, more
// channels whole words of them.
unsigned codes_after_first(unsigned frames_in_block, unsigned channels) {
    if (channels == 1) return frames_in_block - 1;
    return static_cast<unsigned>(words_after_first(frames_in_block)) * codes_per_word;
}

// Bytes of a block holding `frames_in_block` frames (512 per channel for a full block).
uint64_t block_bytes(unsigned frames_in_block, unsigned channels) {
    // Two codes share a byte, an odd one taking a whole byte. For 10 frames, mono has 9 codes in 5
    // bytes, so 9 bytes with its header; stereo has 16 codes per channel, so 2 * (4 + 8) = 24.
    const uint64_t code_bytes = (codes_after_first(frames_in_block, channels) + 1) / 2;
    return uint64_t(channels) * (block_header_bytes + code_bytes);
}

}  // namespace

// Must equal the sum of the steps write makes through its output, so block_align has to agree with
// block_bytes for a full block.
uint64_t adpcm_wave_writer::data_size(uint64_t frames, unsigned channels) {
    const uint64_t blocks = frames / samples_per_block;
    const unsigned rest = static_cast<unsigned>(frames % samples_per_block);
    uint64_t size = blocks * block_align(channels);
    if (rest > 0) size += block_bytes(rest, channels);
    return size;
}

// count covers all channels together, interleaved. Unsuitable arguments are refused before out is
// touched.
void adpcm_wave_writer::write(binary& out, const short* samples, uint64_t count,
                              uint32_t sample_rate, unsigned channels, const stop_request& stop) {
    if (channels == 0 || channels > max_channels)
        throw std::invalid_argument("adpcm wave: unsupported channel count");
    if (sample_rate == 0) throw std::invalid_argument("adpcm wave: sample rate 0");

    // A partial last frame counts as whole: 5 stereo samples make 3 frames.
    const uint64_t frames = (count + channels - 1) / channels;
    const uint64_t data = data_size(frames, channels);
    // The RIFF size field counts all but the file's first 8 bytes and has 32 bits, so the data
    // must leave room for the rest of the header.
    if (frames > 0xFFFFFFFFULL || data > 0xFFFFFFFFULL - (header_size - 8))
        throw std::invalid_argument("adpcm wave: recording too long for a WAVE file");

    const unsigned align = block_align(channels);
    unsigned char header[header_size] = {'R', 'I', 'F', 'F', 0,   0,   0,  0, 'W', 'A',
                                         'V', 'E', 'f', 'm', 't', ' ', 20, 0, 0,   0};
    put32(header + 4, static_cast<uint32_t>(data + header_size - 8));
    put16(header + 20, 0x11);
    put16(header + 22, channels);
    put32(header + 24, sample_rate);
    // Average bytes per second, rounded down; the product is taken in 64 bits so that it cannot
    // wrap before the division.
    put32(header + 28, static_cast<uint32_t>(uint64_t(sample_rate) * align / samples_per_block));
    put16(header + 32, align);
    put16(header + 34, 4);  // bits per sample
    put16(header + 36, 2);  // extra format bytes
    put16(header + 38, samples_per_block);
    std::memcpy(header + 40, "fact", 4);
    put32(header + 44, 4);
    // The real frame count lets a reader drop the padding codes of the last block.
    put32(header + 48, static_cast<uint32_t>(frames));
    std::memcpy(header + 52, "data", 4);
    put32(header + 56, static_cast<uint32_t>(data));

    // The file is written in place: the binary takes its final size once.
    const unsigned long start = out.size();
    out.resize(static_cast<unsigned long>(start + header_size + data));
    // Taken after the resize, which may move the storage. From here on, an exception leaves out at
    // its new size.
    unsigned char* at = reinterpret_cast<unsigned char*>(out.str()) + start;
    std::memcpy(at, header, header_size);
    at += header_size;
    if (frames == 0) return;

    std::vector<state_ptr> states;
    for (unsigned c = 0; c < channels; ++c) {
        states.emplace_back(zarq_dvi_adpcm_new());
        if (!states.back()) throw std::bad_alloc();
    }

    if (channels == 1) {
        // Mono blocks hold the codes of their own samples: encoded straight into the file.
        zarq_dvi_adpcm_state* state = states[0].get();
        for (uint64_t first = 0; first < frames; first += samples_per_block) {
            check_stop(stop);
            const unsigned in_block =
                static_cast<unsigned>(std::min<uint64_t>(samples_per_block, frames - first));
            // The first sample travels in the block header, so only in_block - 1 samples become
            // codes. The header is filled before encoding, to describe the state the codes start
            // from; the index is carried over from the block before.
            zarq_dvi_adpcm_set_previous_sample(state, samples[first]);
            put16(at, static_cast<uint16_t>(zarq_dvi_adpcm_previous_sample(state)));
            at[2] = zarq_dvi_adpcm_previous_index(state);
            at[3] = 0;
            zarq_dvi_adpcm_encode_codes(state, samples + first + 1, in_block - 1,
                                        at + block_header_bytes);
            at += block_bytes(in_block, 1);
        }
        return;
    }

    // One channel's frames of a block (padded to whole words), its codes, and the block.
    const unsigned max_codes = samples_per_block - 1;
    // Padding to whole words fits these buffers only while samples_per_block - 1 is a multiple of
    // codes_per_word.
    std::vector<int16_t> channel_samples(samples_per_block);
    std::vector<uint8_t> channel_codes(max_codes / 2);
    std::vector<unsigned char> block(align);

    for (uint64_t first = 0; first < frames; first += samples_per_block) {
        check_stop(stop);
        const unsigned in_block =
            static_cast<unsigned>(std::min<uint64_t>(samples_per_block, frames - first));
        const unsigned codes = codes_after_first(in_block, channels);
        const unsigned code_bytes = (codes + 1) / 2;

        for (unsigned c = 0; c < channels; ++c) {
            // Gather the channel; a missing sample of a partial last frame is silence, and the
            // padding codes after the block's frames repeat the channel's last sample.
            const short* src = samples + first * channels + c;
            // Samples left from this block's start. With 5 stereo samples, the third frame's right
            // one would be number 5, counted from 0, which is not below 5 and becomes 0.
            const uint64_t available = count - first * channels;
            for (unsigned k = 0; k < in_block; ++k) {
                const uint64_t sample_at = uint64_t(k) * channels + c;
                channel_samples[k] = sample_at < available ? src[uint64_t(k) * channels] : 0;
            }
            for (unsigned k = in_block; k < 1 + codes; ++k)
                channel_samples[k] = channel_samples[in_block - 1];

            zarq_dvi_adpcm_state* state = states[c].get();
            zarq_dvi_adpcm_set_previous_sample(state, channel_samples[0]);
            unsigned char* head = block.data() + c * block_header_bytes;
            put16(head, static_cast<uint16_t>(zarq_dvi_adpcm_previous_sample(state)));
            head[2] = zarq_dvi_adpcm_previous_index(state);
            head[3] = 0;

            zarq_dvi_adpcm_encode_codes(state, channel_samples.data() + 1, codes,
                                        channel_codes.data());
            // The codes start after the headers of all channels.
            unsigned char* codes_out = block.data() + channels * block_header_bytes;
            // Word w of channel c goes to place w * channels + c: in stereo, the second word of
            // the second channel lands at byte 12.
            for (unsigned w = 0; w < code_bytes / word_bytes; ++w)
                std::memcpy(codes_out + (w * channels + c) * word_bytes,
                            channel_codes.data() + w * word_bytes, word_bytes);
        }
        // A short last block copies just the bytes data_size counted for it; copying the full
        // block would run past the end of out.
        const uint64_t bytes = block_bytes(in_block, channels);
        std::memcpy(at, block.data(), bytes);
        at += bytes;
    }
}

}  // namespace tirov

#pragma once

#include <boost/circular_buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/speex_preprocessor.h"
#include "core/audio/vad_training.h"

namespace tirov {
namespace audio {

// Voice-activity detector for one recording. Fed block by block on the audio thread, it decides
// when speech starts and stops, finishes the recording by itself (no speech within `wait`, a
// silence longer than `gap` after speech, more than `max` in all; seconds of audio delivered)
// and remembers the speech range for trimming.
//
// Frames of 160 samples lose the trained DC offset, go through the SpeexDSP preprocessor and are
// judged voiced from their zero-crossing rate and average square; a weighted history of the last
// 25 decisions above 5.0 means speech. Two process-wide trainers carry the DC offset and the
// loudest frame from one recording to the next.
class vad {
public:
    typedef int volumn_t;  // level, 0 to 100

    enum status { waiting = 0, speaking = 1, silence_after_speech = 2, finished = 3 };

    static const std::size_t frame_size = 160;
    static const std::size_t history_size = 25;

    // The process-wide trainers (vad_training.h).
    template <typename T>
    using average_training = ::tirov::audio::average_training<T>;
    template <typename T>
    using shrink_training = ::tirov::audio::shrink_training<T>;

    vad(double sample_rate, double gap, double wait, double max, bool statistic);
    ~vad();
    vad(const vad&) = delete;
    vad& operator=(const vad&) = delete;

    // Feeds one block of `n` samples and writes its level (0 to 100) to `volume`. True when the
    // detector finished during this call; it ignores later blocks' speech.
    bool process(const short* samples, std::size_t n, volumn_t* volume);

    double get_gap() const { return m_gap; }
    double get_wait() const { return m_wait; }
    double get_max() const { return m_max; }
    double get_begin() const { return m_begin; }
    double get_end() const { return m_end; }
    status get_status() const { return m_status; }
    double get_total_length() const { return m_total_length; }
    std::string get_statistics() const { return m_statistics; }
    bool has_preprocessor() const { return m_preprocessor.valid(); }

    // (begin, end) in samples. The start reaches back to the frame before the first voiced frame
    // that made the detector recognise speech: `begin` is the start of the block in which it
    // was recognised, up to a block and six frames into the first word.
    std::pair<std::uint64_t, std::uint64_t> get_clip_range() const;

    // True for arguments a detector can work with: 0 < gap <= max, wait <= max <= 600.
    static bool valid_args(double gap, double wait, double max);
    // |x|, with -32768 giving 32767.
    static short abs_short(short x);
    // Zero-crossing rate (crossings per second) and average square of `n` samples; returns the
    // rate.
    static std::size_t calculate(const short* samples, std::size_t n, double sample_rate,
                                 std::size_t* average_square, std::size_t* zero_cross);

    static average_training<int>& dcoffset_training();
    static shrink_training<unsigned long>& max_average_square_training();

    // Developer hook: preprocesses "tirov_vad_test_in.raw" of the temporary folder into
    // "tirov_vad_test_out.raw" beside it (16-bit, 16000 Hz).
    static void test();

private:
    // Preprocesses and judges one frame, then steps the state; true when the detector finished.
    bool step_frame(short* frame, double t0);
    // Sample index of the frame before the oldest voiced frame in the history.
    std::uint64_t speech_onset() const;
    void append_statistics(const char* format, double t0);

    speex_preprocessor m_preprocessor;
    double m_sample_rate;
    double m_gap;
    double m_wait;
    double m_max;
    double m_begin;
    double m_end;
    std::vector<short> m_pending;
    std::uint64_t m_frames;      // frames judged so far
    std::uint64_t m_clip_begin;  // sample index where trimming starts once speech was found
    boost::circular_buffer<short> m_history;
    status m_status;
    double m_gap_start;
    double m_total_length;
    std::uint64_t m_max_average_square;
    bool m_statistic;
    std::string m_statistics;
};

}  // namespace audio
}  // namespace tirov

/*
 * Finds the start and end of speech in a stream of sample blocks. Each block is corrected by the
 * DC offset learned from earlier blocks, queued, and cut into fixed frames; each frame is
 * preprocessed, judged voiced or not, and pushed into a history whose weighted score drives the
 * state machine. Times are taken from block boundaries, while the clip start is counted in frames.
 * The constructor must run before the audio thread starts feeding blocks, because it creates the
 * shared trainers; the destructor hands the loudness maximum on to later detectors.
 */
#include "core/audio/vad.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/format.hpp>
#include <climits>
#include <limits>
#include <exception>
#include <fstream>

#include "core/audio/audio_config.h"
#include "core/util/log.h"
#include "loader/module_static.h"

namespace tirov {
namespace audio {

namespace {

const double voiced_score = 5.0;
// At 16000 Hz one crossing in a 160-sample frame counts as 100 per second, so two (200) fail and
// three (300) pass.
const std::size_t min_voiced_zero_cross = 201;
const std::size_t min_voiced_average_square = 53691;

// w(0) = 1 and w(i + 1) = w(i) × 1.05, multiplied in single precision.
struct history_weights {
    history_weights() {
        float w = 1.0f;
        for (std::size_t i = 0; i < vad::history_size; ++i) {
            values[i] = w;
            w = w * 1.05f;
        }
    }
    float values[vad::history_size];
};
const history_weights weights;

// Converting an out-of-range double to int is undefined, so such rates, and NaN, become 0, which
// makes the preprocessor come up without a state.
int truncated_rate(double sample_rate) {
    return sample_rate >= 1 && sample_rate < INT_MAX ? static_cast<int>(sample_rate) : 0;
}

// Number of sign changes between "positive" and "zero or negative".
unsigned sign_changes(const short* samples, std::size_t n) {
    unsigned count = 0;
    // Reads the first sample unconditionally, so n must be at least 1; callers ensure it.
    bool positive = samples[0] > 0;
    for (std::size_t i = 0; i < n; ++i) {
        const bool p = samples[i] > 0;
        if (p != positive) {
            ++count;
            positive = p;
        }
    }
    return count;
}

std::size_t average_square_of(const short* samples, std::size_t n) {
    std::size_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t a = static_cast<std::size_t>(vad::abs_short(samples[i]));
        // Dividing each square before adding keeps the sum within 32 bits, but drops fractions: in
        // a 160-sample frame an amplitude of 12 adds 144 / 160 = 0, and 13 adds 1.
        sum += a * a / n;
    }
    return sum;
}

std::size_t rate_of(unsigned count, double sample_rate, std::size_t n) {
    const double rate = count * sample_rate / static_cast<double>(n);
    return rate > 0 ? static_cast<std::size_t>(rate) : 0;
}

}  // namespace

const std::size_t vad::frame_size;
const std::size_t vad::history_size;

// The clip start begins at the largest value so that get_clip_range() falls back to m_begin until
// speech is found. The loudness maximum starts from what an earlier detector stored, not from
// zero.
vad::vad(double sample_rate, double gap, double wait, double max, bool statistic)
    : m_sample_rate(sample_rate),
      m_gap(gap),
      m_wait(wait),
      m_max(max),
      m_begin(0),
      m_end(0),
      m_frames(0),
      m_clip_begin(std::numeric_limits<std::uint64_t>::max()),
      m_history(history_size),
      m_status(waiting),
      m_gap_start(0),
      m_total_length(0),
      m_max_average_square(max_average_square_training().get()),
      m_statistic(statistic) {
    // Made here, on the worker thread, so that the audio thread never reads the configuration.
    dcoffset_training();
    // With at most 159 samples carried over, blocks of up to 3937 samples fit without an
    // allocation on the audio thread.
    m_pending.reserve(4096);

    TIROV_LOG_DEBUG(boost::format("vad initialized with sample rate %1%, gap %2%, wait %3%, max "
                                  "%4%, trained max average square %5%") %
                    m_sample_rate % m_gap % m_wait % m_max % m_max_average_square);

    m_preprocessor = speex_preprocessor(static_cast<int>(frame_size), truncated_rate(sample_rate));
    if (m_preprocessor.valid()) {
        TIROV_LOG_DEBUG("speex start initialization succeed");
        m_preprocessor.configure_for_detection();
    } else {
        // Not fatal: run() then leaves frames unchanged, and they are judged on the
        // offset-corrected samples alone.
        TIROV_LOG_ERROR("speex start initialization failed");
    }
}

vad::~vad() {
    m_preprocessor.reset();
    try {
        max_average_square_training().store_shrunk(m_max_average_square);
    } catch (...) {
        // The trainer exists since the constructor; nothing else can fail here.
    }
}

bool vad::process(const short* samples, std::size_t n, volumn_t* volume) {
    if (volume) *volume = 0;
    // An empty block finishes the detector, and returning here keeps the mean below from dividing
    // by zero.
    if (n == 0) {
        m_status = finished;
        return true;
    }

    // Start time of this block. Every frame completed in the block shares it, so begin and gap
    // times are only as fine as the block size.
    const double t0 = m_total_length;
    m_total_length += static_cast<double>(n) / m_sample_rate;

    average_training<int>& dc = dcoffset_training();
    // Read before the update below, so a block's own mean affects only later corrections.
    const int offset = dc.get();
    TIROV_LOG_TRACE(boost::format("trained dcoffset %1%") % offset);

    // Raw samples feed the block mean and the level; corrected ones wait for framing.
    std::int64_t sum = 0;
    short peak = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const short s = samples[i];
        m_pending.push_back(static_cast<short>(static_cast<std::uint16_t>(s - offset)));
        sum += s;
        const short a = abs_short(s);
        if (a > peak) peak = a;
    }
    // The count is made signed because a 64-bit unsigned divisor would turn a negative sum into a
    // huge positive one.
    const int mean = static_cast<int>(sum / static_cast<std::int64_t>(n));
    const int trained = dc.update(mean);
    // Integer arithmetic: a peak of 327 gives 0, 328 gives 1, and full scale of either sign gives
    // 100.
    if (volume) *volume = peak * 100 / 32767;
    TIROV_LOG_TRACE(boost::format("training dcoffset to %1% by %2%") % trained % mean);

    // Frames left when the detector finishes stay unjudged.
    bool done = false;
    std::size_t consumed = 0;
    // With 100 samples left over and a block of 512, three frames are judged and 132 samples wait
    // for the next block.
    while (!done && m_pending.size() - consumed >= frame_size) {
        short* frame = &m_pending[consumed];
        consumed += frame_size;
        done = step_frame(frame, t0);
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(consumed));
    if (done) return true;

    // Checked after the frames, so an end they found in this same block stands.
    if (m_total_length > m_max) {
        // A detector that already finished keeps its end.
        if (m_status != finished) m_end = m_total_length;
        m_status = finished;
        return true;
    }
    return false;
}

bool vad::step_frame(short* frame, double t0) {
    // Must come before the measurements, since it rewrites the frame in place.
    m_preprocessor.run(frame);

    const std::size_t zero_cross =
        rate_of(sign_changes(frame, frame_size), m_sample_rate, frame_size);
    const std::size_t average_square = average_square_of(frame, frame_size);

    // Raised before the test below, so a frame is compared with a maximum that includes itself.
    // One hundredth in squares is a tenth in amplitude; the fixed floor decides alone while the
    // maximum is under 5369100.
    if (average_square > m_max_average_square) m_max_average_square = average_square;
    const bool voiced = zero_cross >= min_voiced_zero_cross &&
                        average_square >= min_voiced_average_square &&
                        average_square > m_max_average_square / 100;
    m_history.push_front(voiced ? 1 : 0);
    ++m_frames;

    // Index 0 is the newest frame and weighs most. Five voiced frames in a row score about 4.55
    // and six about 5.33, so six are needed from an empty history; after 25 voiced frames, 13
    // unvoiced ones bring the score back under 5.
    double score = 0;
    for (std::size_t i = 0; i < m_history.size(); ++i)
        score += m_history[i] / static_cast<double>(weights.values[i]);

    TIROV_LOG_TRACE(boost::format("zero cross %1%, average square %2%, max average square %3%, "
                                  "voice %4%, prob %5%, total length %6%") %
                    zero_cross % average_square % m_max_average_square % (voiced ? 1 : 0) % score %
                    m_total_length);

    // Only the first recognition sets the begin and the clip start; speech resuming after a pause
    // keeps both. A finished detector stays finished.
    if (score > voiced_score) {
        if (m_status == waiting) {
            m_status = speaking;
            m_begin = t0;
            m_clip_begin = speech_onset();
            append_statistics("_%1%|", t0);
        } else if (m_status == silence_after_speech) {
            m_status = speaking;
            append_statistics("%1%|", t0);
        }
        return false;
    }
    switch (m_status) {
        case waiting:
            if (m_total_length > m_wait) {
                m_end = m_total_length;
                m_status = finished;
                return true;
            }
            break;
        case speaking:
            m_status = silence_after_speech;
            m_gap_start = t0;
            append_statistics("|%1%_", t0);
            break;
        case silence_after_speech:
            // The end is where the silence was noticed, not where the gap ran out: with a gap of
            // 0.5 and silence noted at 2.0, the detector finishes once more than 2.5 seconds have
            // arrived and reports 2.0.
            if (m_total_length - m_gap_start > m_gap) {
                m_end = m_gap_start;
                m_status = finished;
                return true;
            }
            break;
        case finished:
            break;
    }
    return false;
}

// Speech from 0.3, a pause at 1.2 and speech again at 1.5 give "_0.3||1.2_1.5|". A formatting
// failure loses only its entry and does not interrupt detection.
void vad::append_statistics(const char* format, double t0) {
    if (!m_statistic) return;
    try {
        m_statistics += (boost::format(format) % t0).str();
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("vad statistics: %1%") % e.what());
    }
}

// Needs the current frame already in the history and counted. With 20 frames judged and the newest
// six voiced, the oldest is at index 5, the first voiced frame is number 14 from zero, and the
// result is 13 × 160 = 2080.
std::uint64_t vad::speech_onset() const {
    std::size_t oldest = 0;
    for (std::size_t i = 0; i < m_history.size(); ++i)
        if (m_history[i]) oldest = i;
    // m_frames counts the newest frame; one more frame back holds the onset that the
    // preprocessor's smoothing keeps below the voiced floor.
    const std::uint64_t first_voiced = m_frames - 1 - oldest;
    return (first_voiced > 0 ? first_voiced - 1 : 0) * frame_size;
}

std::pair<std::uint64_t, std::uint64_t> vad::get_clip_range() const {
    const auto to_index = [this](double seconds) -> std::uint64_t {
        const double index = seconds * m_sample_rate;
        return index > 0 ? static_cast<std::uint64_t>(index) : 0;
    };
    // The onset can lie after the start of a long block, so the earlier of the two is used.
    return std::make_pair(std::min(to_index(m_begin), m_clip_begin), to_index(m_end));
}

bool vad::valid_args(double gap, double wait, double max) {
    // A NaN in any argument fails its comparison and is refused.
    return gap > 0 && max >= gap && max >= wait && max <= 600;
}

short vad::abs_short(short x) {
    // 32768 does not fit in a short; a negative result would become a huge number when
    // average_square_of() converts it to unsigned.
    if (x == SHRT_MIN) return SHRT_MAX;
    return x < 0 ? static_cast<short>(-x) : x;
}

std::size_t vad::calculate(const short* samples, std::size_t n, double sample_rate,
                           std::size_t* average_square, std::size_t* zero_cross) {
    // An empty input gives zeros, because the helpers read the first sample and divide by n.
    const std::size_t rate = n ? rate_of(sign_changes(samples, n), sample_rate, n) : 0;
    const std::size_t square = n ? average_square_of(samples, n) : 0;
    if (average_square) *average_square = square;
    if (zero_cross) *zero_cross = rate;
    return rate;
}

// The trainers stay while a thread of the module may run: a worker may still end its detector
// while the process exits.
vad::average_training<int>& vad::dcoffset_training() {
    // The configuration is read only when the trainer is first made. The ring holds one mean per
    // block, 300 by default, across recordings.
    static platform::module_static<average_training<int>> training(new average_training<int>(
        audio_config<unsigned long>("audio.vad_dcoffset_training_buffer_size", 300ul)));
    return *training;
}

vad::shrink_training<unsigned long>& vad::max_average_square_training() {
    static platform::module_static<shrink_training<unsigned long>> training(
        new shrink_training<unsigned long>(
            audio_config<double>("audio.vad_max_average_square_training_shrink", 0.7)));
    return *training;
}

void vad::test() {
    namespace fs = boost::filesystem;
    try {
        const fs::path folder = fs::temp_directory_path();
        const std::string in_path = (folder / "tirov_vad_test_in.raw").string();
        const std::string out_path = (folder / "tirov_vad_test_out.raw").string();
        std::ifstream in(in_path.c_str(), std::ios::binary);
        if (!in) {
            TIROV_LOG_ERROR(boost::format("vad test: cannot open %1%") % in_path);
            return;
        }
        std::ofstream out(out_path.c_str(), std::ios::binary | std::ios::trunc);
        if (!out) {
            TIROV_LOG_ERROR(boost::format("vad test: cannot open %1%") % out_path);
            return;
        }
        speex_preprocessor preprocessor(static_cast<int>(frame_size), 16000);
        preprocessor.configure_for_detection();
        short frame[frame_size];
        // A trailing partial frame is dropped: 700 bytes give two frames of 320, and the last 60
        // are not written.
        while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
            preprocessor.run(frame);
            out.write(reinterpret_cast<const char*>(frame), sizeof frame);
        }
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("vad test: %1%") % e.what());
    }
}

}  // namespace audio
}  // namespace tirov

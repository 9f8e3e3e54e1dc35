// Uploads of records against the tests' own HTTP server on 127.0.0.1, which parses the multipart
// bodies itself: the one-record form, the multi-record container, the recognition form and its
// WAVE (sox decodes it), result lists carrying the task id, cancellation, failures before the
// transfer, and the studio's upload tasks. Message texts come from uploads_conf/lang.conf.

#include "core/studio/record_uploads.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/make_shared.hpp>
#include <boost/regex.hpp>
#include <boost/thread/locks.hpp>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>

#include "PluginAuto/log4cplus/Log.h"
#include "ScriptingCore/script_error.h"
#include "core/adpcm/zarq_dvi_adpcm.h"
#include "core/http_request/request_factory.h"
#include "core/studio/studio.h"
#include "core/studio/worker_registry.h"
#include "support/audio_samples.h"
#include "support/command.h"
#include "support/http_server.h"
#include "support/joining_thread.h"
#include "support/put_setting.h"
#include "support/recording_function.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/timing.h"
#include "support/upload_results.h"
#include "support/wait_until.h"

using tirov::binary;
using tirov::audio::audio_buffer;
using tirov::audio::record_uploads;
using tirov::audio::stream_parameters;
using tirov::audio::studio;
using tirov::audio::studio_state;
using tirov::http::upload_task;
using tirov::http::upload_task_table;
using tirov_test::await_only_result;
using tirov_test::http_server;
using tirov_test::joining_thread;
using tirov_test::recorded_part;
using tirov_test::recorded_request;
using tirov_test::recording_function;
using tirov_test::result_list;
using tirov_test::snr_db;
using tirov_test::speech;
using tirov_test::statistics_pattern;

namespace {

const stream_parameters mono16k{16000, 512, 1, portaudio::INT16, false};

studio_state::ptr make_state(const stream_parameters& p = mono16k) {
    return boost::make_shared<studio_state>(p, 10, 1);
}

audio_buffer::ptr buffer_of(const std::vector<short>& samples) {
    const audio_buffer::ptr b = boost::make_shared<audio_buffer>();
    b->samples = samples;
    return b;
}

std::string bytes_of(const binary& b) {
    return b.size() ? std::string(b.str(), b.size()) : std::string();
}

uint32_t le32(const std::string& b, std::size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b.at(at + k));
    return v;
}

uint16_t le16(const std::string& b, std::size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b.at(at)) |
                                 static_cast<unsigned char>(b.at(at + 1)) << 8);
}

// The samples' bytes as the "raw" encoding writes them.
std::string raw_bytes(const std::vector<short>& samples) {
    std::string out;
    for (short s : samples) {
        out += static_cast<char>(s & 0xff);
        out += static_cast<char>((s >> 8) & 0xff);
    }
    return out;
}

// A loud, varied signal: the step index climbs well above 0 within a block.
std::vector<short> loud(std::size_t n) {
    std::vector<short> s(n);
    for (std::size_t k = 0; k < n; ++k)
        s[k] = static_cast<short>(20000 * std::sin(k * 0.3) * std::cos(k * 0.011));
    return s;
}

// The mono 16 kHz recognition WAVE, put together field by field from its published layout with
// the codec's own calls: 60-byte header, then per 1017 samples a block of the first sample, the
// step index carried on from the block before, a 0 byte and the codes of the other samples,
// two a byte; the last block at its own length.
std::string expected_wave(const std::vector<short>& s) {
    const uint32_t n = static_cast<uint32_t>(s.size()), f = n / 1017, r = n % 1017;
    const uint32_t d = r == 0 ? 512 * f : 512 * f + 4 + r / 2;
    std::string w;
    auto u16 = [&w](uint32_t v) {
        w += static_cast<char>(v & 0xff);
        w += static_cast<char>((v >> 8) & 0xff);
    };
    auto u32 = [&u16](uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    w += "RIFF";
    u32(d + 52);
    w += "WAVEfmt ";
    u32(20);
    u16(17);
    u16(1);
    u32(16000);
    u32(8055);
    u16(512);
    u16(4);
    u16(2);
    u16(1017);
    w += "fact";
    u32(4);
    u32(n);
    w += "data";
    u32(d);
    zarq_dvi_adpcm_state* state = zarq_dvi_adpcm_new();
    uint8_t codes[508];
    for (uint32_t p = 0; p < n; p += 1017) {
        const uint32_t m = std::min<uint32_t>(1017, n - p);
        zarq_dvi_adpcm_set_previous_sample(state, s[p]);
        u16(static_cast<uint16_t>(zarq_dvi_adpcm_previous_sample(state)));
        w += static_cast<char>(zarq_dvi_adpcm_previous_index(state));
        w += '\0';
        const size_t c = zarq_dvi_adpcm_encode_codes(state, s.data() + p + 1, m - 1, codes);
        w.append(reinterpret_cast<const char*>(codes), (4 * c + 4) / 8);
    }
    zarq_dvi_adpcm_free(state);
    return w;
}

// How many samples sox gives back from a mono file: it reads a short last block in whole words
// of 8 codes after the header's sample (and ignores the fact chunk).
std::size_t sox_mono_frames(std::size_t n) {
    const std::size_t m = n % 1017;
    return m == 0 ? n : n - m + 8 * (m / 8) + 1;
}

std::vector<short> sox_decode(const std::string& wave, std::string* info = nullptr) {
    tirov_test::temp_dir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.raw");
    tirov_test::write_file(in, wave);
    if (info) *info = tirov_test::run_command("soxi " + tirov_test::shell_quote(in)).output;
    const tirov_test::command_result r =
        tirov_test::run_command("sox " + tirov_test::shell_quote(in) +
                                " -t raw -e signed -b 16 -L " + tirov_test::shell_quote(out));
    if (r.exit_code != 0) throw std::runtime_error("sox failed: " + r.output);
    const std::vector<int16_t> s = tirov_test::read_samples(out);
    return std::vector<short>(s.begin(), s.end());
}

std::string aborted_text(const std::string& statistics) {
    return std::string("http [") + curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK) + "], " +
           statistics;
}

// Waits until the table is empty: an upload's task leaves it just after the result is queued.
bool table_empties(const upload_task_table& table) {
    return tirov_test::wait_until([&table] {
        boost::lock_guard<boost::mutex> lock(const_cast<upload_task_table&>(table).mutex);
        return table.tasks.empty();
    });
}

class upload_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        http_server::clear_proxy_environment();
        PF::Log::initLogging();
    }

    // A running task entered in the state's table, as the studio makes them.
    std::unique_ptr<upload_task> make_task(int timeout = 0) {
        return m_state->tasks()->add(timeout);
    }

    bool cancel(int id) { return m_state->tasks()->cancel(id); }

    // An 8 MiB raw upload that the server reads slowly (a full transfer takes about 8 s), on a
    // thread of its own, cancelled when the test ends before it has joined the thread.
    joining_thread start_slow_upload(std::unique_ptr<upload_task> task) {
        const audio_buffer::ptr big = buffer_of(std::vector<short>(4 << 20, 1000));
        const int id = task->id;
        return joining_thread(
            [this, big, t = std::move(task)]() mutable {
                record_uploads::post_record(m_state, big, "raw",
                                            m_server.url("/slow?slow_read=1000000"), "", m_results,
                                            m_progress, std::move(t));
            },
            [this, id] { cancel(id); });
    }

    std::size_t tasks_left() const {
        const upload_task_table::ptr& table = m_state->tasks();
        boost::lock_guard<boost::mutex> lock(table->mutex);
        return table->tasks.size();
    }

    void expect_progress_carries(int id) const {
        for (const PF::VariantList& list : m_progress->calls()) {
            ASSERT_EQ(list.size(), 3u);
            EXPECT_EQ(list[2].cast<int>(), id);
        }
    }

    static const recorded_part& only_part(const recorded_request& r) {
        if (r.parts.size() != 1)
            throw std::runtime_error(std::to_string(r.parts.size()) + " parts");
        return r.parts[0];
    }

    http_server m_server;
    studio_state::ptr m_state = make_state();
    recording_function::ptr m_results = recording_function::make();
    recording_function::ptr m_progress = recording_function::make();
};

}  // namespace

// ---- the multi-record container ----

TEST(record_uploads_container, holds_count_sizes_and_records_by_ascending_index) {
    const studio_state::ptr state = make_state();
    const std::vector<short> zero{1, 2, 3}, two{-1, 0x1234, 5, 6, 7};
    const audio_buffer::ptr b0 = buffer_of(zero), b2 = buffer_of(two);
    // The launcher's map for the indices 2, 0, 2: one record per buffer, by ascending index.
    std::map<int, audio_buffer::ptr> buffers;
    for (int index : {2, 0, 2}) buffers[index] = index == 0 ? b0 : b2;

    const std::string raw = bytes_of(*record_uploads::multi_encode_record(*state, buffers, "raw"));
    ASSERT_EQ(raw.size(), 28u);
    EXPECT_EQ(le32(raw, 0), 2u);
    EXPECT_EQ(le32(raw, 4), 6u);
    EXPECT_EQ(le32(raw, 8), 10u);
    EXPECT_EQ(raw.substr(12), raw_bytes(zero) + raw_bytes(two));

    // Each record is exactly what the encoder gives for its buffer, a whole file for "wav".
    const std::string wav = bytes_of(*record_uploads::multi_encode_record(*state, buffers, "wav"));
    const std::string w0 = bytes_of(*state->encode_record(b0, "wav"));
    const std::string w2 = bytes_of(*state->encode_record(b2, "wav"));
    ASSERT_EQ(wav.size(), 12 + w0.size() + w2.size());
    EXPECT_EQ(le32(wav, 4), w0.size());
    EXPECT_EQ(le32(wav, 8), w2.size());
    EXPECT_EQ(wav.substr(12), w0 + w2);
    EXPECT_EQ(wav.substr(12, 4), "RIFF");

    // No buffers: the count alone.
    EXPECT_EQ(bytes_of(*record_uploads::multi_encode_record(*state, {}, "raw")),
              std::string(4, '\0'));

    // An unknown format is refused, also for no buffers, where no encoder would run.
    for (const std::map<int, audio_buffer::ptr>& records : {buffers, {}}) {
        for (const char* format : {"xyz", ""}) {
            try {
                record_uploads::multi_encode_record(*state, records, format);
                ADD_FAILURE() << "no error for the format \"" << format << "\" with "
                              << records.size() << " records";
            } catch (const PF::script_error& e) {
                EXPECT_EQ(e.what(), std::string("wrong encoding type ") + format);
            }
        }
    }
}

// ---- the recognition WAVE ----

TEST(recognition_wave, follows_the_block_layout_byte_for_byte) {
    struct size_case {
        std::size_t samples;
        uint32_t data;  // size of the data chunk
    };
    const size_case cases[] = {
        {0, 0},        // the header alone, still a valid file
        {1, 4},        // one block header holding the only sample
        {1017, 512},   // one full block
        {1018, 516},   // a last block of one sample: its header alone
        {1019, 517},   // two samples: one code in the low nibble, the high one 0
        {1020, 517},   // three samples: two codes in one byte
        {2034, 1024},  // two full blocks, the second carrying the step index on
        {5000, 2518},  // four full blocks and 932 samples: 2048 + 4 + 466
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        const std::vector<short> s = loud(c.samples);
        const std::string w = bytes_of(*record_uploads::recognition_wave(s, 16000, 1));
        ASSERT_EQ(w.size(), 60 + c.data);
        EXPECT_EQ(le32(w, 4), 52 + c.data);
        EXPECT_EQ(le32(w, 48), c.samples);
        EXPECT_EQ(le32(w, 56), c.data);
        EXPECT_TRUE(w == expected_wave(s));
    }

    const std::vector<short> s = loud(2034);
    const std::string w = bytes_of(*record_uploads::recognition_wave(s, 16000, 1));
    EXPECT_NE(w[60 + 512 + 2], 0) << "the second block starts at the index the first reached";
    EXPECT_EQ(le16(w, 60 + 512), static_cast<uint16_t>(s[1017]));
    const std::string odd = bytes_of(*record_uploads::recognition_wave(loud(1019), 16000, 1));
    EXPECT_EQ(static_cast<unsigned char>(odd.back()) & 0xf0, 0);
}

// The header states the rate and channel count it is given, and a buffer (one channel) gives the
// file the "wav_dvi_adpcm" encoding writes for the same samples, whatever the streams carry.
TEST(recognition_wave, states_its_rate_and_channels_like_the_wav_dvi_adpcm_encoding) {
    struct header_case {
        double rate;
        unsigned long channels;
        uint32_t stated_rate, byte_rate;
        uint16_t align;
    };
    const header_case cases[] = {
        {16000, 1, 16000, 8055, 512},
        {8000, 1, 8000, 4027, 512},
        {22050.5, 1, 22050, 11100, 512},
        {16000, 2, 16000, 16110, 1024},
    };
    const std::vector<short> s = loud(4000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.channels);
        const std::string w = bytes_of(*record_uploads::recognition_wave(s, c.rate, c.channels));
        EXPECT_EQ(le16(w, 20), 17u);
        EXPECT_EQ(le16(w, 22), c.channels);
        EXPECT_EQ(le32(w, 24), c.stated_rate);
        EXPECT_EQ(le32(w, 28), c.byte_rate);
        EXPECT_EQ(le16(w, 32), c.align);
        EXPECT_EQ(le32(w, 48), s.size() / c.channels);
        stream_parameters p = mono16k;
        p.sample_rate = c.rate;
        p.channels = c.channels;
        const studio_state::ptr state = make_state(p);
        if (c.channels == studio_state::recorded_channels) {
            EXPECT_TRUE(w == bytes_of(*state->encode_record(buffer_of(s), "wav_dvi_adpcm")));
        }
    }
    for (double rate : {0.0, -16000.0, 0.5, std::numeric_limits<double>::quiet_NaN(), 1e12})
        EXPECT_THROW(record_uploads::recognition_wave(s, rate, 1), std::invalid_argument) << rate;
    for (unsigned long channels : {0UL, 128UL})
        EXPECT_THROW(record_uploads::recognition_wave(s, 16000, channels), std::invalid_argument)
            << channels;
}

TEST(recognition_wave, sox_decodes_it_close_to_the_recording) {
    for (std::size_t n :
         {speech().size(), std::size_t(1018), std::size_t(1020), std::size_t(2034)}) {
        SCOPED_TRACE(n);
        const std::size_t from = speech().size() - n;  // the end holds speech for the short ones
        const std::vector<short> source(speech().begin() + static_cast<long>(from), speech().end());
        std::string info;
        const std::vector<short> decoded =
            sox_decode(bytes_of(*record_uploads::recognition_wave(source, 16000, 1)), &info);
        EXPECT_THAT(info, testing::HasSubstr("Sample Rate    : 16000"));
        EXPECT_THAT(info, testing::HasSubstr("Channels       : 1"));
        ASSERT_EQ(decoded.size(), sox_mono_frames(n));
        if (n == speech().size()) {
            const double snr = snr_db(source, decoded);
            std::cout << "recognition WAVE of the speech fixture, sox decode: SNR " << snr
                      << " dB\n";
            EXPECT_GT(snr, 20.0);
        }
    }
}

// ---- uploads through the HTTP client ----

TEST_F(upload_test, one_record_goes_as_the_data_field) {
    const std::vector<short> samples = loud(3000);
    std::unique_ptr<upload_task> task = make_task(30);
    const int id = task->id;
    record_uploads::post_record(m_state, buffer_of(samples), "raw",
                                m_server.url("/upload?body=stored"), "k=v", m_results, m_progress,
                                std::move(task));

    const recorded_request r = m_server.requests().at(0);
    EXPECT_EQ(r.path, "/upload");
    EXPECT_EQ(r.header("Cookie"), std::string("k=v"));
    EXPECT_EQ(r.multipart_error, "");
    const recorded_part& part = only_part(r);
    EXPECT_EQ(part.name, "data");
    EXPECT_EQ(part.filename, "data");
    EXPECT_EQ(part.content_type, "application/octet-stream");
    EXPECT_TRUE(part.data == raw_bytes(samples));

    const result_list result = await_only_result(*m_results);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, "stored");
    EXPECT_EQ(result.id, id);
    EXPECT_TRUE(boost::regex_match(result.statistics, statistics_pattern)) << result.statistics;
    EXPECT_FALSE(m_progress->calls().empty());
    expect_progress_carries(id);
    EXPECT_EQ(tasks_left(), 0u);
}

TEST_F(upload_test, several_records_go_as_one_container_in_the_data_field) {
    const std::vector<short> zero{1, 2, 3}, two{4, 5, 6, 7, 8};
    struct container_case {
        std::map<int, audio_buffer::ptr> buffers;
        std::string body;
    };
    const std::string header = std::string("\x02\0\0\0\x06\0\0\0\x0a\0\0\0", 12);
    const container_case cases[] = {
        {{{0, buffer_of(zero)}, {2, buffer_of(two)}}, header + raw_bytes(zero) + raw_bytes(two)},
        {{}, std::string(4, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buffers.size());
        m_results = recording_function::make();
        m_progress = recording_function::make();
        std::unique_ptr<upload_task> task = make_task();
        const int id = task->id;
        record_uploads::multi_post_record(m_state, c.buffers, "raw", m_server.url("/multi"), "",
                                          m_results, m_progress, std::move(task));
        const recorded_request r = m_server.requests().back();
        const recorded_part& part = only_part(r);
        EXPECT_EQ(part.name, "data");
        EXPECT_TRUE(part.data == c.body);
        const result_list result = await_only_result(*m_results);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.id, id);
        expect_progress_carries(id);
    }
    EXPECT_EQ(tasks_left(), 0u);
}

TEST_F(upload_test, recognition_sends_the_wave_before_the_sentence_and_the_service_takes_it) {
    const std::vector<short>& samples = speech();
    std::unique_ptr<upload_task> task = make_task();
    const int id = task->id;
    record_uploads::recognize_record(
        m_state, buffer_of(samples), "Please record this short sentence now.",
        m_server.url("/1/assess.wav"), "session=1", m_results, m_progress, std::move(task));

    const recorded_request r = m_server.requests().at(0);
    EXPECT_EQ(r.multipart_error, "");
    ASSERT_EQ(r.parts.size(), 2u);
    const recorded_part& file = r.parts[0];
    EXPECT_EQ(file.name, "file");
    EXPECT_EQ(file.filename, "file");
    EXPECT_EQ(file.content_type, "application/wav; codec=\"11\"");
    EXPECT_TRUE(file.data == bytes_of(*record_uploads::recognition_wave(samples, 16000, 1)));
    const recorded_part& sentence = r.parts[1];
    EXPECT_EQ(sentence.name, "sentence");
    EXPECT_FALSE(sentence.has_filename);
    EXPECT_EQ(sentence.content_type, "");
    EXPECT_EQ(sentence.data, "Please record this short sentence now.");

    const std::vector<short> decoded = sox_decode(file.data);
    EXPECT_EQ(decoded.size(), sox_mono_frames(samples.size()));
    EXPECT_GT(snr_db(samples, decoded), 20.0);

    // The service's answer is passed on as it came.
    const result_list result = await_only_result(*m_results);
    EXPECT_TRUE(result.ok) << result.text;
    EXPECT_THAT(result.text, testing::HasSubstr("\"samples\": " + std::to_string(samples.size())));
    EXPECT_THAT(result.text, testing::HasSubstr("\"sample_rate\": 16000"));
    EXPECT_EQ(result.id, id);
    expect_progress_carries(id);
    EXPECT_EQ(tasks_left(), 0u);

    // An empty recording and an empty sentence are still sent: the 60-byte header alone.
    m_results = recording_function::make();
    record_uploads::recognize_record(m_state, buffer_of({}), "", m_server.url("/recognise"), "",
                                     m_results, m_progress, make_task());
    const recorded_request empty = m_server.requests().at(1);
    ASSERT_EQ(empty.parts.size(), 2u);
    EXPECT_TRUE(empty.parts[0].data == expected_wave({}));
    EXPECT_EQ(empty.parts[1].data, "");
    EXPECT_EQ(await_only_result(*m_results).id, id + 1);
}

TEST_F(upload_test, a_cancel_right_after_the_launch_stops_the_upload) {
    std::unique_ptr<upload_task> task = make_task();
    const int id = task->id;
    const auto started = std::chrono::steady_clock::now();
    joining_thread worker = start_slow_upload(std::move(task));
    EXPECT_TRUE(cancel(id));
    worker.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const result_list result = await_only_result(*m_results);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, aborted_text(result.statistics));
    EXPECT_EQ(result.id, id);
    if (tirov_test::timing_bounds_hold) {
        EXPECT_LT(seconds, 5) << "a full transfer would take 8 s";
    }
    EXPECT_EQ(tasks_left(), 0u);
}

// A cancel while the record is still being encoded ends the upload at the encoder's next block
// with the cancelled outcome, nothing sent: it waits neither for the rest of the encoding nor
// for its turn behind the upload that holds the line.
TEST_F(upload_test, a_cancel_during_the_encoding_ends_the_upload_before_its_turn) {
    // An hour of opus: the whole encoding takes far longer than the wait below.
    const audio_buffer::ptr hour = buffer_of(std::vector<short>(16000 * 60 * 60, 1000));
    const std::string url = m_server.url("/never");
    std::unique_ptr<upload_task> holder = make_task();
    const int holder_id = holder->id;
    joining_thread holding = start_slow_upload(std::move(holder));
    ASSERT_TRUE(m_progress->wait_for_calls());  // it has the turn, for seconds

    typedef std::function<void(std::unique_ptr<upload_task>, const recording_function::ptr&)>
        launch;
    const std::pair<const char*, launch> cases[] = {
        {"one record",
         [&](std::unique_ptr<upload_task> t, const recording_function::ptr& results) {
             record_uploads::post_record(m_state, hour, "opus", url, "", results,
                                         recording_function::ptr(), std::move(t));
         }},
        {"several records",
         [&](std::unique_ptr<upload_task> t, const recording_function::ptr& results) {
             record_uploads::multi_post_record(m_state, {{0, hour}}, "opus", url, "", results,
                                               recording_function::ptr(), std::move(t));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const recording_function::ptr results = recording_function::make();
        std::unique_ptr<upload_task> task = make_task();
        const int id = task->id;
        joining_thread uploading(
            [&c, results, t = std::move(task)]() mutable { c.second(std::move(t), results); },
            [this] { m_state->close(); });  // ends an encoding the cancel did not stop
        EXPECT_TRUE(cancel(id));
        // The whole encoding takes tens of seconds here; the cancel, a fraction of one.
        ASSERT_TRUE(results->wait_for_calls(1, boost::chrono::seconds(10)))
            << "the cancel did not end the encoding";
        EXPECT_TRUE(m_results->calls().empty()) << "the upload holding the line ended first";
        uploading.join();
        const result_list result = await_only_result(*results);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.text, aborted_text(result.statistics));
        EXPECT_EQ(result.id, id);
    }
    cancel(holder_id);
    holding.join();
    for (const recorded_request& r : m_server.requests()) EXPECT_NE(r.path, "/never");
    EXPECT_EQ(tasks_left(), 0u);
}

// Module shut-down stops every transfer: the running one is aborted at its next progress call,
// a later one fails before it starts, until transfers are allowed again.
TEST_F(upload_test, stopped_transfers_abort_the_running_upload_and_refuse_the_next) {
    joining_thread worker = start_slow_upload(make_task());
    ASSERT_TRUE(m_progress->wait_for_calls());
    const auto stopped = std::chrono::steady_clock::now();
    tirov::http::request_factory::stop_transfers();
    worker.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    const result_list aborted = await_only_result(*m_results);
    EXPECT_FALSE(aborted.ok);
    EXPECT_EQ(aborted.text, aborted_text(aborted.statistics));
    if (tirov_test::timing_bounds_hold) {
        EXPECT_LT(seconds, 3) << "the rest of the transfer takes about 8 s";
    }

    const recording_function::ptr refused = recording_function::make();
    record_uploads::post_record(m_state, buffer_of({1, 2}), "raw", m_server.url("/upload"), "",
                                refused, recording_function::ptr(), make_task());
    const result_list late = await_only_result(*refused);
    tirov::http::request_factory::allow_transfers();
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.text, "transfers stopped: the module shuts down");
    for (const recorded_request& r : m_server.requests())
        EXPECT_NE(r.path, "/upload");  // the refused one never reached the server
    EXPECT_EQ(tasks_left(), 0u);
}

// A failure before the transfer: one result list with the task id and empty statistics, the task
// out of the table, nothing sent; the cancelled outcome when a cancel was accepted before it.
TEST_F(upload_test, a_failure_before_the_transfer_is_reported_once_and_frees_the_task) {
    stream_parameters zero_rate = mono16k;
    zero_rate.sample_rate = 0;
    const studio_state::ptr bad_state = make_state(zero_rate);
    const audio_buffer::ptr buffer = buffer_of(loud(100));
    const std::string url = m_server.url("/never");
    struct failure_case {
        const char* what;
        std::function<void(std::unique_ptr<upload_task>)> run;
        const char* text;
    };
    const failure_case cases[] = {
        {"one record, unknown format",
         [&](std::unique_ptr<upload_task> t) {
             record_uploads::post_record(m_state, buffer, "xyz", url, "", m_results, m_progress,
                                         std::move(t));
         },
         "upload failed [wrong encoding type xyz]"},
        {"several records, unknown format",
         [&](std::unique_ptr<upload_task> t) {
             record_uploads::multi_post_record(m_state, {{0, buffer}}, "ogg", url, "", m_results,
                                               m_progress, std::move(t));
         },
         "upload failed [wrong encoding type ogg]"},
        {"one record, encoder error",
         [&](std::unique_ptr<upload_task> t) {
             record_uploads::post_record(bad_state, buffer, "wav", url, "", m_results, m_progress,
                                         std::move(t));
         },
         nullptr},
        {"recognition at a rate the header cannot state",
         [&](std::unique_ptr<upload_task> t) {
             record_uploads::recognize_record(bad_state, buffer, "hello", url, "", m_results,
                                              m_progress, std::move(t));
         },
         "upload failed [unsupported sample rate 0 for recognition]"},
    };
    // A cancel that the table accepted before the failure was promised the cancelled outcome.
    for (const bool cancelled_first : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (cancelled_first ? ", cancelled first" : ""));
            m_results = recording_function::make();
            std::unique_ptr<upload_task> task = make_task();
            const int id = task->id;
            if (cancelled_first) {
                ASSERT_TRUE(cancel(id));
            }
            c.run(std::move(task));
            const result_list result = await_only_result(*m_results);
            EXPECT_FALSE(result.ok);
            if (cancelled_first) {
                EXPECT_EQ(result.text, aborted_text(result.statistics));
            } else if (c.text) {
                EXPECT_EQ(result.text, c.text);
                EXPECT_EQ(result.statistics, "");
            } else {
                EXPECT_THAT(result.text, testing::StartsWith("upload failed ["));
                EXPECT_EQ(result.statistics, "");
            }
            EXPECT_EQ(result.id, id);
            EXPECT_EQ(tasks_left(), 0u);
        }
    }
    EXPECT_TRUE(m_server.requests().empty());
    EXPECT_TRUE(m_progress->calls().empty());

    // No callback, or one that throws: nothing escapes and the task still leaves.
    record_uploads::post_record(m_state, buffer, "xyz", url, "", tirov::function::ptr(), m_progress,
                                make_task());
    m_results->fail_from_now();
    record_uploads::post_record(m_state, buffer, "xyz", url, "", m_results, m_progress,
                                make_task());
    EXPECT_EQ(tasks_left(), 0u);
}

// ---- the studio's upload tasks and launchers ----

namespace {

using tirov::audio::worker_registry;

class studio_uploads_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        http_server::clear_proxy_environment();
        PF::Log::initLogging();
    }
    // The upload threads end completely before the next test, as at module shut-down: a
    // thread's exit clean-up must not meet the process's.
    void TearDown() override {
        EXPECT_TRUE(worker_registry::shut_down(boost::chrono::seconds(30)));
        worker_registry::start_up();
    }

    const upload_task_table& table() const { return *m_studio.state()->tasks(); }

    std::size_t tasks_left() const {
        boost::lock_guard<boost::mutex> lock(m_studio.state()->tasks()->mutex);
        return table().tasks.size();
    }

    int status_of(studio::task* t) {
        boost::lock_guard<boost::mutex> lock(t->mutex);
        return t->status;
    }

    // cancel_upload's result and what it logged.
    std::pair<bool, std::string> cancel(int id) {
        PF::Log::flush();  // records of earlier calls stay out
        testing::internal::CaptureStdout();
        const bool ok = m_studio.cancel_upload(id);
        PF::Log::flush();
        return {ok, testing::internal::GetCapturedStdout()};
    }

    studio m_studio;
    recording_function::ptr m_results = recording_function::make();
    recording_function::ptr m_progress = recording_function::make();
};

}  // namespace

TEST_F(studio_uploads_test, tasks_are_numbered_from_0_with_their_time_out) {
    struct timeout_case {
        int asked, stored;
    };
    const timeout_case cases[] = {{-1, 60}, {0, 0}, {5, 5}, {-7, 60}};
    std::vector<std::unique_ptr<studio::task>> made;
    for (const auto& c : cases) {
        made.emplace_back(m_studio.generate_task(c.asked));
        const studio::task& t = *made.back();
        EXPECT_EQ(t.id, static_cast<int>(made.size()) - 1) << c.asked;
        EXPECT_EQ(t.timeout, c.stored) << c.asked;
        EXPECT_EQ(t.owner, m_studio.state()->tasks());
    }
    EXPECT_EQ(tasks_left(), made.size());
    made.clear();  // deleting a task takes it out of the table
    EXPECT_EQ(tasks_left(), 0u);
    // Ids are not given again.
    std::unique_ptr<studio::task> next(m_studio.generate_task(-1));
    EXPECT_EQ(next->id, 4);
    // Another studio counts on its own.
    studio other;
    std::unique_ptr<studio::task> first(other.generate_task(-1));
    EXPECT_EQ(first->id, 0);
}

TEST_F(studio_uploads_test, cancel_marks_running_tasks_and_logs_each_refusal) {
    auto result = cancel(-1);  // empty table
    EXPECT_TRUE(result.first);
    EXPECT_THAT(result.second, testing::Not(testing::HasSubstr("task(")));
    result = cancel(7);
    EXPECT_FALSE(result.first);
    EXPECT_THAT(result.second, testing::HasSubstr("no task(7)"));

    std::unique_ptr<studio::task> a(m_studio.generate_task(0)), b(m_studio.generate_task(0)),
        done(m_studio.generate_task(0));
    {
        boost::lock_guard<boost::mutex> lock(done->mutex);
        done->status = upload_task::finished;
    }
    result = cancel(-1);  // only the running ones
    EXPECT_TRUE(result.first);
    EXPECT_EQ(status_of(a.get()), upload_task::cancel_requested);
    EXPECT_EQ(status_of(b.get()), upload_task::cancel_requested);
    EXPECT_EQ(status_of(done.get()), upload_task::finished);
    EXPECT_THAT(result.second, testing::HasSubstr("task(0) canceling"));
    EXPECT_THAT(result.second, testing::HasSubstr("task(1) canceling"));
    EXPECT_THAT(result.second, testing::Not(testing::HasSubstr("task(2)")));

    std::unique_ptr<studio::task> c(m_studio.generate_task(0));
    result = cancel(c->id);
    EXPECT_TRUE(result.first);
    EXPECT_THAT(result.second, testing::HasSubstr("task(3) canceling"));
    result = cancel(c->id);  // a second cancel
    EXPECT_FALSE(result.first);
    EXPECT_THAT(result.second, testing::HasSubstr("invalid task(3) status(2)"));
    result = cancel(done->id);
    EXPECT_FALSE(result.first);
    EXPECT_THAT(result.second, testing::HasSubstr("invalid task(2) status(4)"));

    c.reset();  // a task that has left the table is unknown
    result = cancel(3);
    EXPECT_FALSE(result.first);
    EXPECT_THAT(result.second, testing::HasSubstr("no task(3)"));
}

TEST_F(studio_uploads_test, launchers_upload_and_report_with_the_task_id) {
    http_server server;
    m_studio.get_buffer(0)->samples = {1, 2, 3};
    m_studio.get_buffer(2)->samples = {4, 5, 6, 7, 8};

    studio::task* t = m_studio.generate_task(-1);
    const int one = t->id;
    m_studio.threaded_post_record(0, "raw", server.url("/one?body=a"), "", m_results, m_progress,
                                  t);
    result_list result = await_only_result(*m_results);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, "a");
    EXPECT_EQ(result.id, one);
    EXPECT_TRUE(server.requests().at(0).parts.at(0).data == raw_bytes({1, 2, 3}));

    // Indices 2, 0, 2: buffer 0's record, then buffer 2's.
    m_results = recording_function::make();
    t = m_studio.generate_task(-1);
    const int several = t->id;
    m_studio.threaded_multi_post_record({2, 0, 2}, "raw", server.url("/several?body=b"), "",
                                        m_results, m_progress, t);
    result = await_only_result(*m_results);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.id, several);
    EXPECT_TRUE(server.requests().at(1).parts.at(0).data ==
                std::string("\x02\0\0\0\x06\0\0\0\x0a\0\0\0", 12) + raw_bytes({1, 2, 3}) +
                    raw_bytes({4, 5, 6, 7, 8}));

    m_results = recording_function::make();
    t = m_studio.generate_task(-1);
    const int recognition = t->id;
    m_studio.threaded_recognize_record(2, "four five", server.url("/1/assess.wav"), "", m_results,
                                       m_progress, t);
    result = await_only_result(*m_results);
    EXPECT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.id, recognition);
    EXPECT_TRUE(server.requests().at(2).parts.at(0).data == expected_wave({4, 5, 6, 7, 8}));

    // An unknown format is reported once through complete.
    m_results = recording_function::make();
    t = m_studio.generate_task(-1);
    const int unknown = t->id;
    m_studio.threaded_post_record(0, "xyz", server.url("/never"), "", m_results, m_progress, t);
    result = await_only_result(*m_results);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "upload failed [wrong encoding type xyz]");
    EXPECT_EQ(result.id, unknown);

    EXPECT_TRUE(table_empties(table()));
    EXPECT_EQ(server.requests().size(), 3u);
    for (const PF::VariantList& list : m_progress->calls()) {
        const int id = list.at(2).cast<int>();
        EXPECT_TRUE(id == one || id == several || id == recognition) << id;
    }
}

TEST_F(studio_uploads_test, a_cancel_right_after_the_launch_takes_effect) {
    http_server server;
    m_studio.get_buffer(0)->samples.assign(4 << 20, 1000);  // 8 MiB raw
    studio::task* t = m_studio.generate_task(-1);
    const int id = t->id;
    m_studio.threaded_post_record(0, "raw", server.url("/slow?slow_read=1000000"), "", m_results,
                                  m_progress, t);
    const auto result_of_cancel = cancel(id);
    EXPECT_TRUE(result_of_cancel.first);
    const result_list result = await_only_result(*m_results);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, aborted_text(result.statistics));
    EXPECT_EQ(result.id, id);
    EXPECT_TRUE(table_empties(table()));
    // Gone from the table: a second cancel finds nothing.
    EXPECT_THAT(cancel(id).second, testing::HasSubstr("no task(" + std::to_string(id) + ")"));
}

// A lower buffer count ends only streams: the work that holds a buffer it drops ends as it would
// have, once: an upload sends the dropped buffer's samples, a save writes them, a load fills it.
TEST_F(studio_uploads_test, uploads_saves_and_loads_of_a_dropped_buffer_end_once) {
    http_server server;
    tirov_test::temp_dir files;
    tirov_test::put_setting("system.file_permission", std::string("all"));
    tirov_test::write_samples(files.file("in.raw"), {4, 5});
    m_studio.set_buffer_count(3);
    m_studio.get_buffer(1)->samples = {1, 2, 3};
    const audio_buffer::ptr loading = m_studio.get_buffer(2);
    const recording_function::ptr saved = recording_function::make();
    const recording_function::ptr loaded = recording_function::make();
    m_studio.threaded_post_record(1, "raw", server.url("/up?delay=0.3&body=a"), "", m_results,
                                  m_progress, m_studio.generate_task(-1));
    m_studio.threaded_save_record(1, "raw", files.file("out.raw"), saved);
    m_studio.threaded_load_record(2, "raw", files.file("in.raw"), false, loaded);
    m_studio.set_buffer_count(1);

    const result_list result = await_only_result(*m_results);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, "a");
    EXPECT_TRUE(server.requests().at(0).parts.at(0).data == raw_bytes({1, 2, 3}));
    ASSERT_TRUE(saved->wait_for_calls());
    ASSERT_TRUE(loaded->wait_for_calls());
    EXPECT_TRUE(worker_registry::shut_down(boost::chrono::seconds(30)));  // all reported
    worker_registry::start_up();
    EXPECT_EQ(saved->calls(), (std::vector<PF::VariantList>{{true, files.file("out.raw")}}));
    EXPECT_EQ(tirov_test::read_file(files.file("out.raw")), raw_bytes({1, 2, 3}));
    EXPECT_EQ(loaded->calls(), (std::vector<PF::VariantList>{{true, files.file("in.raw")}}));
    EXPECT_EQ(loading->samples, (std::vector<short>{4, 5}));
    EXPECT_EQ(m_studio.get_buffer_count(), 1u);
    EXPECT_EQ(m_results->calls().size(), 1u);
    tirov_test::put_setting("system.file_permission", boost::none);
}

// Each item of a multi-record save is the buffer its index named at the call, also when the
// count is lowered while an earlier item is still being encoded: the later item is not saved
// from a new, empty buffer made in its place.
TEST_F(studio_uploads_test, a_multi_record_save_writes_the_buffers_named_at_the_call) {
    tirov_test::temp_dir files;
    tirov_test::put_setting("system.file_permission", std::string("all"));
    m_studio.set_buffer_count(2);
    m_studio.get_buffer(0)->samples.assign(30 * 16000, 1000);  // seconds of opus encoding first
    m_studio.get_buffer(1)->samples = {1, 2, 3};
    const recording_function::ptr saved = recording_function::make();
    m_studio.threaded_save_records(
        {{0, files.file("first.opus"), "opus"}, {1, files.file("second.raw"), "raw"}}, saved);
    m_studio.set_buffer_count(1);
    ASSERT_TRUE(saved->wait_for_calls());
    ASSERT_EQ(saved->calls().size(), 1u);
    EXPECT_EQ(saved->calls()[0].at(0), PF::variant(true));
    EXPECT_EQ(tirov_test::read_file(files.file("second.raw")), raw_bytes({1, 2, 3}));
    EXPECT_EQ(m_studio.get_buffer_count(), 1u);
    tirov_test::put_setting("system.file_permission", boost::none);
}

TEST_F(studio_uploads_test, a_launch_that_fails_leaves_no_task_and_calls_nothing) {
    http_server server;
    const std::string url = server.url("/never");
    const std::vector<std::function<void(studio::task*)>> launches = {
        [&](studio::task* t) {
            m_studio.threaded_post_record(10, "raw", url, "", m_results, m_progress, t);
        },
        [&](studio::task* t) {
            m_studio.threaded_multi_post_record({1, 10}, "raw", url, "", m_results, m_progress, t);
        },
        [&](studio::task* t) {
            m_studio.threaded_recognize_record(10, "x", url, "", m_results, m_progress, t);
        },
    };
    for (const auto& launch : launches) {
        try {
            launch(m_studio.generate_task(-1));
            ADD_FAILURE() << "no error past the buffer limit";
        } catch (const PF::script_error& e) {
            EXPECT_STREQ(e.what(), "reach max_buffer_count limit");
        }
        EXPECT_EQ(tasks_left(), 0u);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(m_results->calls().empty());
    EXPECT_TRUE(server.requests().empty());
    // The buffer added for the index before the failing one stays.
    EXPECT_EQ(m_studio.get_buffer_count(), 2u);
}

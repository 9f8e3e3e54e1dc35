// IMA ADPCM WAVE encoding of 20 minutes of 16 kHz speech, file to file, as whole processes:
// adpcm_convert (the plug-in's encoder) beside libsndfile's sndfile-convert -ima-adpcm, on the
// same 16-bit PCM WAVE file, in alternating pairs. sox decodes both outputs; each must keep the
// speech (the signal-to-noise ratio against the input) as well as the other.
//
//   bench_adpcm [minutes=20] [pairs=11]
//
// sndfile-convert comes with the Debian package sndfile-programs (scripts/install-deps.sh
// --bench installs it).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_util.h"
#include "core/adpcm/zarq_dvi_adpcm.h"
#include "core/binary/binary.h"
#include "core/binary/little_endian.h"
#include "core/encoding/encoding_factory.h"

namespace {

void write_pcm_wave(const std::string& path, const std::vector<short>& samples) {
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    char header[44] = {'R', 'I', 'F', 'F', 0,  0, 0,   0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
                       ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0,   0,   0,   0,   0,   0,
                       0,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a', 0,   0,   0,   0};
    tirov::put32(header + 4, 36 + data);
    tirov::put32(header + 24, 16000);
    tirov::put32(header + 28, 32000);
    tirov::put32(header + 40, data);
    std::string bytes(header, sizeof header);
    bytes.append(reinterpret_cast<const char*>(samples.data()), data);
    bench::write_bytes(path, bytes.data(), bytes.size());
}

// sox's decoding of an IMA ADPCM WAVE file into 16-bit samples.
std::vector<short> decoded(const std::string& wave, const std::string& raw) {
    bench::run_process({"sox", wave, "-t", "raw", "-e", "signed", "-b", "16", "-L", raw});
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<short> samples(bytes.size() / 2);
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k] = static_cast<short>(static_cast<unsigned char>(bytes[2 * k]) |
                                        static_cast<unsigned char>(bytes[2 * k + 1]) << 8);
    return samples;
}

// A decoder may give the padding of the last, partial block too: only the samples count.
double snr_db(const std::vector<short>& original, const std::vector<short>& decoded) {
    if (decoded.size() < original.size()) {
        std::fprintf(stderr, "decoded %zu samples of %zu\n", decoded.size(), original.size());
        std::exit(1);
    }
    double signal = 0, noise = 0;
    for (std::size_t k = 0; k < original.size(); ++k) {
        signal += double(original[k]) * original[k];
        const double e = double(original[k]) - decoded[k];
        noise += e * e;
    }
    return 10 * std::log10(signal / noise);
}

}  // namespace

int main(int argc, char** argv) {
    bench::check_build();
    const double minutes = argc > 1 ? std::atof(argv[1]) : 20;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 11;
    const std::size_t count = static_cast<std::size_t>(minutes * 60 * 16000);
    bench::scratch_dir dir;
    const std::string in = dir.file("in.wav"), ref = dir.file("ref.wav"),
                      ours = dir.file("ours.wav");
    const std::vector<short> samples = bench::speech_like(count);
    write_pcm_wave(in, samples);
    const double ms = count / 1e6;  // million samples

    std::printf(
        "IMA ADPCM WAVE, %.0f minutes of 16 kHz mono speech, %.1f M samples, file to "
        "file, whole processes, median of %d alternating pairs\n",
        minutes, ms, pairs);
    const bench::paired_figures f = bench::alternate(
        pairs,
        [&] {
            bench::run_process({TIROV_ADPCM_CONVERT, in, ours});
        },
        [&] {
            bench::run_process({"sndfile-convert", "-ima-adpcm", in, ref});
        });
    bench::report("adpcm_convert (wav_dvi_adpcm writer)", "sndfile-convert -ima-adpcm", f, ms,
                  "M samples");

    const double ours_snr = snr_db(samples, decoded(ours, dir.file("ours.raw")));
    const double ref_snr = snr_db(samples, decoded(ref, dir.file("ref.raw")));
    std::printf("  decoded by sox: ours %.2f dB, sndfile-convert %.2f dB signal to noise\n",
                ours_snr, ref_snr);
    if (ours_snr < ref_snr - 0.5) {
        std::printf("  FAILED: our encoding loses more than the reference's\n");
        return 1;
    }

    // The codec alone, in memory (no reference runs in this process).
    std::vector<uint8_t> codes((count + 1) / 2);
    const double codec_time =
        bench::alternate(
            pairs,
            [&] {
                zarq_dvi_adpcm_state* state = zarq_dvi_adpcm_new();
                zarq_dvi_adpcm_encode_codes(state, samples.data(), count, codes.data());
                zarq_dvi_adpcm_free(state);
            },
            [] {})
            .ours;
    bench::report("zarq_dvi_adpcm_encode_codes (memory)", codec_time, ms, "M samples");
    std::printf(" speed-up over sndfile-convert, whole process: %.2fx (target at least 1.5x)\n",
                f.speedup);
    return 0;
}

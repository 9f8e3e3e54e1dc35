// IMA ADPCM encoding of an hour of 16 kHz speech, ours beside sox's IMA ADPCM WAVE encoder on
// the same raw file.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "core/adpcm/zarq_dvi_adpcm.h"
#include "core/binary/binary.h"
#include "core/encoding/encoding_factory.h"

int main(int argc, char** argv) {
    bench::check_build();
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60;
    const std::size_t count = static_cast<std::size_t>(minutes * 60 * 16000);
    const int runs = 3;
    bench::scratch_dir dir;
    const std::string in = dir.file("in.raw"), ref = dir.file("ref.wav"), ours = dir.file("ours.wav");
    const std::vector<short> samples = bench::speech_like(count);
    bench::write_samples(in, samples);
    const double ms = count / 1e6;  // million samples

    std::printf("IMA ADPCM, %.0f minutes of 16 kHz mono speech, %.1f M samples (best of %d)\n",
                minutes, ms, runs);
    const double ref_time = bench::best_seconds(runs, [&] {
        bench::run_or_die("sox -t raw -r 16000 -e signed -b 16 -c 1 '" + in + "' -e ima-adpcm '" +
                          ref + "'");
    });
    bench::report("sox -e ima-adpcm (file to file)", ref_time, ms, "M samples");

    const tirov::encoding::ptr encoder = tirov::encoding_factory::instance.get_encoding(
        "wav_dvi_adpcm", 16000, portaudio::INT16, 1, false);
    const double file_time = bench::best_seconds(runs, [&] {
        tirov::binary raw;
        if (!raw.load_file(in)) std::exit(1);
        const std::vector<short> s(reinterpret_cast<const short*>(raw.str()),
                                   reinterpret_cast<const short*>(raw.str()) + raw.size() / 2);
        tirov::binary wav;
        encoder->encode(wav, s);
        if (!wav.save_file(ours)) std::exit(1);
    });
    bench::report("wav_dvi_adpcm encoding (file to file)", file_time, ms, "M samples");

    const double encoder_time = bench::best_seconds(runs, [&] {
        tirov::binary wav;
        encoder->encode(wav, samples);
    });
    bench::report("wav_dvi_adpcm encoding (memory to memory)", encoder_time, ms, "M samples");

    std::vector<uint8_t> codes((count + 1) / 2);
    const double codec_time = bench::best_seconds(runs, [&] {
        zarq_dvi_adpcm_state* state = zarq_dvi_adpcm_new();
        zarq_dvi_adpcm_encode_codes(state, samples.data(), count, codes.data());
        zarq_dvi_adpcm_free(state);
    });
    bench::report("zarq_dvi_adpcm_encode_codes", codec_time, ms, "M samples");

    std::printf(" speed-up over sox, file to file: %.1fx; encoder %.0f M samples/s (target 50)\n",
                ref_time / file_time, ms / encoder_time);
    return 0;
}

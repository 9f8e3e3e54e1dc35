// MP3 encoding of a 10-minute recording, file to file, as whole processes: encode_raw (the
// plug-in's encoder) beside the lame command with the same settings and without its ReplayGain
// analysis (which we do not do), on the same raw file, in alternating pairs. At 16 kHz both
// write the same bytes, which is checked. Both sides spend nearly all their time in the same
// LAME library, so the ratio should be near 1.
//
//   bench_mp3 [minutes=10] [pairs=7]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"

int main(int argc, char** argv) {
    bench::check_build();
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::size_t count = static_cast<std::size_t>(minutes * 60 * 16000);
    bench::scratch_dir dir;
    const std::string in = dir.file("in.raw"), ref = dir.file("ref.mp3"),
                      ours = dir.file("ours.mp3");
    bench::write_samples(in, bench::speech_like(count));
    const double audio_seconds = count / 16000.0;

    std::printf(
        "MP3, %.0f minutes of 16 kHz mono speech, file to file, whole processes, median "
        "of %d alternating pairs\n",
        minutes, pairs);
    const bench::paired_figures f = bench::alternate(
        pairs,
        [&] {
            bench::run_process({TIROV_ENCODE_RAW, "mp3", in, ours});
        },
        [&] {
            bench::run_process({"lame", "--quiet", "-r", "-s", "16", "--bitwidth", "16", "--signed",
                                "--little-endian", "-m", "m", "--noreplaygain", in, ref});
        });
    bench::report("encode_raw mp3", "lame --noreplaygain", f, audio_seconds, "audio s");
    const bool same = std::system(("cmp -s '" + ref + "' '" + ours + "'").c_str()) == 0;
    std::printf(" ours / lame: %.3f of the time (target at most 1.10); files %s\n", 1 / f.speedup,
                same ? "identical" : "DIFFER");
    return same ? 0 : 1;
}

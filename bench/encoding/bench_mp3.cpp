// MP3 encoding of a 10-minute recording, ours beside the lame command with the same settings on
// the same raw file (at 16 kHz both write the same bytes). The command by default also runs a
// ReplayGain analysis, which we do not; it is timed with and without it, and the like-for-like
// figure (--noreplaygain) is the one compared. Both sides spend nearly all their time in the same
// LAME library, so the wall-clock ratio mostly shows the machine's noise; the user-mode CPU time
// beside it is steadier.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "core/binary/binary.h"
#include "core/encoding/encoding_factory.h"

int main(int argc, char** argv) {
    bench::check_build();
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10;
    const std::size_t count = static_cast<std::size_t>(minutes * 60 * 16000);
    const int runs = 5;
    bench::scratch_dir dir;
    const std::string in = dir.file("in.raw"), ref = dir.file("ref.mp3"), ours = dir.file("ours.mp3");
    const std::vector<short> samples = bench::speech_like(count);
    bench::write_samples(in, samples);
    const double audio_seconds = count / 16000.0;

    std::printf("MP3, %.0f minutes of 16 kHz mono speech (best of %d)\n", minutes, runs);
    const std::string lame = "lame --quiet -r -s 16 --bitwidth 16 --signed --little-endian -m m ";
    const bench::timing default_time = bench::best_timing(runs, [&] {
        bench::run_or_die(lame + "'" + in + "' '" + ref + "' 2>/dev/null");
    });
    bench::report("lame (file to file)", default_time, audio_seconds, "audio s");
    const bench::timing ref_time = bench::best_timing(runs, [&] {
        bench::run_or_die(lame + "--noreplaygain '" + in + "' '" + ref + "' 2>/dev/null");
    });
    bench::report("lame --noreplaygain (file to file)", ref_time, audio_seconds, "audio s");

    const bench::timing our_time = bench::best_timing(runs, [&] {
        tirov::binary raw;
        if (!raw.load_file(in)) std::exit(1);
        const std::vector<short> s(reinterpret_cast<const short*>(raw.str()),
                                   reinterpret_cast<const short*>(raw.str()) + raw.size() / 2);
        tirov::binary mp3;
        tirov::encoding_factory::instance.get_encoding("mp3", 16000, portaudio::INT16, 1, false)
            ->encode(mp3, s);
        if (!mp3.save_file(ours)) std::exit(1);
    });
    bench::report("mp3 encoding (file to file)", our_time, audio_seconds, "audio s");
    const bool same = std::system(("cmp -s '" + ref + "' '" + ours + "'").c_str()) == 0;

    std::printf(" ours / lame --noreplaygain: %.3f wall clock (target at most 1.10), %.3f user "
                "CPU; ours / lame: %.3f wall clock; files %s\n",
                our_time.wall / ref_time.wall, our_time.user / ref_time.user,
                our_time.wall / default_time.wall, same ? "identical" : "DIFFER");
    return 0;
}

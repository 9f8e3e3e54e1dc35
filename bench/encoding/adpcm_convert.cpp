// Converts a 16-bit PCM WAVE file into an IMA ADPCM WAVE file with the plug-in's encoder (the
// "wav_dvi_adpcm" writer), file to file, as a command does: the bench runs it as a whole process
// beside the reference tool.
//
//   adpcm_convert in.wav out.wav
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/binary/binary.h"
#include "core/binary/huge_pages.h"
#include "core/encoding/adpcm_wave_writer.h"

namespace {

uint32_t get32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

unsigned get16(const unsigned char* p) {
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

int fail(const std::string& what) {
    std::fprintf(stderr, "adpcm_convert: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: adpcm_convert in.wav out.wav");
    const int in = open(argv[1], O_RDONLY);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0 || st.st_size < 12) return fail("cannot read the input");
    // Read whole into a buffer of huge pages where the kernel gives them.
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    const std::unique_ptr<char[]> input(new char[size]);  // not zero-filled: read over at once
    tirov::prefer_huge_pages(input.get(), size);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = read(in, input.get() + done, size - done);
        if (n <= 0) return fail("cannot read the input");
        done += static_cast<std::size_t>(n);
    }
    close(in);
    const unsigned char* file = reinterpret_cast<const unsigned char*>(input.get());
    if (std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WAVE", 4) != 0)
        return fail("not a WAVE file");

    // The chunks: "fmt " must say 16-bit PCM; "data" holds the samples.
    uint32_t rate = 0;
    unsigned channels = 0;
    const unsigned char* data = nullptr;
    std::size_t data_size = 0;
    for (std::size_t at = 12; at + 8 <= size;) {
        const uint32_t chunk = get32(file + at + 4);
        const unsigned char* body = file + at + 8;
        const std::size_t room = size - at - 8;
        if (std::memcmp(file + at, "fmt ", 4) == 0 && chunk >= 16 && room >= 16) {
            if (get16(body) != 1 || get16(body + 14) != 16) return fail("not 16-bit PCM");
            channels = get16(body + 2);
            rate = get32(body + 4);
        } else if (std::memcmp(file + at, "data", 4) == 0) {
            data = body;
            data_size = chunk < room ? chunk : room;
            break;
        }
        at += 8 + chunk + (chunk & 1);
    }
    if (!data || channels == 0 || rate == 0) return fail("no format or no data");

    tirov::binary out;
    try {
        tirov::adpcm_wave_writer::write(out, reinterpret_cast<const short*>(data), data_size / 2,
                                        rate, channels);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return out.save_file(argv[2]) ? 0 : fail("cannot write the output");
}

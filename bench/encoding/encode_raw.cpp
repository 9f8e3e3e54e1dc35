// Encodes a raw file of 16-bit mono samples at 16 kHz with one of the plug-in's encoders, file to
// file, as a command does: the benches run it as a whole process beside the reference tools.
//
//   encode_raw <format> in.raw out
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/binary/binary.h"
#include "core/encoding/encoding_factory.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: encode_raw <format> in.raw out\n");
        return 1;
    }
    try {
        tirov::binary raw;
        if (!raw.load_file(argv[2])) throw std::runtime_error("cannot read the input");
        const short* first = reinterpret_cast<const short*>(raw.str());
        const std::vector<short> samples(first, first + raw.size() / 2);
        tirov::binary out;
        tirov::encoding_factory::instance.get_encoding(argv[1], 16000, portaudio::INT16, 1, false)
            ->encode(out, samples);
        if (!out.save_file(argv[3])) throw std::runtime_error("cannot write the output");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "encode_raw: %s\n", e.what());
        return 1;
    }
}

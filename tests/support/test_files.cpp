/*
 * Reads and writes whole files as byte strings, and builds the sample, path and counting helpers
 * of the tests on that. The sample functions go through read_file and write_file, so a file that
 * cannot be opened throws from them too.
 */
#include "support/test_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace tirov_test {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("short write to " + path);
}

std::vector<int16_t> read_samples(const std::string& path) {
    const std::string bytes = read_file(path);
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<int16_t> samples(bytes.size() / 2);
    // Low byte first: FE FF becomes 0xFE | 0xFF00 = 0xFFFE, which is -2. Without the uint8_t casts
    // a negative char would spread its sign over the high bits.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

void write_samples(const std::string& path, const std::vector<int16_t>& samples) {
    std::string bytes(samples.size() * 2, '\0');
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto v = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<char>(v & 0xff);
        bytes[2 * i + 1] = static_cast<char>(v >> 8);
    }
    write_file(path, bytes);
}

namespace {
std::string from_env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return v && *v ? v : fallback;
}
}  // namespace

std::string source_dir() { return from_env("TIROV_SOURCE_DIR", TIROV_TEST_SOURCE_DIR); }
std::string binary_dir() { return from_env("TIROV_BINARY_DIR", TIROV_TEST_BINARY_DIR); }
std::string fixture(const std::string& name) { return source_dir() + "/tests/fixtures/" + name; }

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    // Moving on by one character, not by the length of the part, counts overlaps: "aa" is found
    // twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

}  // namespace tirov_test

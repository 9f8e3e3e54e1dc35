#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tirov_test {

std::string read_file(const std::string& path);  // throws std::runtime_error when unreadable
void write_file(const std::string& path, const std::string& content);
std::vector<int16_t> read_samples(const std::string& path);  // raw 16-bit little-endian
void write_samples(const std::string& path, const std::vector<int16_t>& samples);

// Source and build folders of the project, from the environment CTest sets.
std::string source_dir();
std::string binary_dir();
// A committed fixture: <source>/tests/fixtures/<name>
std::string fixture(const std::string& name);

// How many times `part` stands in `text`, overlaps counted.
std::size_t occurrences(const std::string& text, const std::string& part);

}  // namespace tirov_test

// Response header lines: any line is taken as a header exactly when a plain parser finds
// "name: value" in it (up to a NUL), stored under the lower-cased name with the value as the
// parser's pattern captures it (the rest of the line, its line break included).
#include <cstdint>
#include <string>

#include "core/http_request/request_factory.h"
#include "fuzz_support.h"

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// "\s*([^:\s]+)\s*:\s*(.+)\s*" over the whole line.
bool plain_parse(const std::string& line, std::string& name, std::string& value) {
    std::size_t k = 0;
    while (k < line.size() && is_space(line[k])) ++k;
    const std::size_t start = k;
    while (k < line.size() && line[k] != ':' && !is_space(line[k])) ++k;
    if (k == start) return false;
    name = line.substr(start, k - start);
    while (k < line.size() && is_space(line[k])) ++k;
    if (k == line.size() || line[k] != ':') return false;
    ++k;
    if (k == line.size()) return false;  // the value needs a character
    std::size_t v = k;
    while (v < line.size() && is_space(line[v])) ++v;
    if (v == line.size()) v = line.size() - 1;  // blanks only: the last one is the value
    value = line.substr(v);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tirov_fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    tirov::http::simple_headers headers;
    bool parsed = false;
    try {
        parsed = tirov::http::request_factory::parse_header(line, headers);
    } catch (const std::runtime_error&) {
        // The pattern engine's own limit on a line it cannot decide; the header callback
        // drops such a line.
        return 0;
    }
    std::string name, value;
    const bool expected = plain_parse(std::string(line.c_str()), name, value);
    FUZZ_CHECK(parsed == expected);
    FUZZ_CHECK(headers.size() == (parsed ? 1u : 0u));
    if (parsed) FUZZ_CHECK(headers.begin()->first == name && headers.begin()->second == value);

    // Through libcurl's header callback: the same, and every byte counted as taken.
    tirov::http::simple_headers through_callback;
    FUZZ_CHECK(tirov::http::request_factory::write_header_data(
                   size ? const_cast<char*>(line.data()) : nullptr, 1, size, &through_callback) ==
               size);
    FUZZ_CHECK(through_callback == headers);
    return 0;
}

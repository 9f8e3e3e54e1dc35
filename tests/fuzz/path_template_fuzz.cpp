// Path templates: any text expands as plain replacements in order would expand it, every
// "@{random-uuid}" becoming one and the same well-formed version-4 UUID.
#include <boost/algorithm/string/replace.hpp>
#include <boost/regex.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/util/path_util.h"
#include "fuzz_support.h"

namespace {

const std::string uuid_template = "@{random-uuid}";

std::string plain_expand(std::string text) {
    boost::algorithm::replace_all(text, "@{dlldir}", tirov::util::dynlib_dirpath());
    boost::algorithm::replace_all(text, "@{appdata}", tirov::util::app_data_path());
    boost::algorithm::replace_all(text, "@{desktop}", tirov::util::desktop_path());
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tirov_fuzz::quiet();
    // Folders of our own that hold no template themselves.
    setenv("HOME", tirov_fuzz::scratch_dir().c_str(), 1);
    setenv("XDG_DATA_HOME", (tirov_fuzz::scratch_dir() + "/data").c_str(), 1);
    setenv("XDG_DESKTOP_DIR", (tirov_fuzz::scratch_dir() + "/desk").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string result = tirov::util::path_interpolate(text);
    const std::string expected = plain_expand(text);

    // Walk the expected text; each UUID template stands for the same 36 characters.
    static const boost::regex uuid_form(
        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::string uuid;
    std::size_t at = 0, from = 0;
    for (;;) {
        const std::size_t next = expected.find(uuid_template, from);
        const std::string piece = expected.substr(from, next == std::string::npos ? next : next - from);
        FUZZ_CHECK(result.compare(at, piece.size(), piece) == 0);
        at += piece.size();
        if (next == std::string::npos) break;
        const std::string drawn = result.substr(at, 36);
        FUZZ_CHECK(boost::regex_match(drawn, uuid_form));
        FUZZ_CHECK(uuid.empty() || drawn == uuid);
        uuid = drawn;
        at += 36;
        from = next + uuid_template.size();
    }
    FUZZ_CHECK(at == result.size());
    return 0;
}

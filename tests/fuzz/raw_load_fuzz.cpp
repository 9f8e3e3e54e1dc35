// Raw recording loads: any file loads as its bytes taken two at a time as 16-bit samples (an
// odd last byte dropped), in place of the buffer's samples or after them, and reports
// [true, path] once.
#include <fuzzer/FuzzedDataProvider.h>

#include <boost/make_shared.hpp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/studio/record_files.h"
#include "fuzz_support.h"

namespace {

// Keeps every report it is handed.
class report_list : public tirov::function {
public:
    PF::variant invoke(const PF::VariantList& args) override {
        calls.push_back(args);
        return PF::variant();
    }
    void invoke_async(const PF::VariantList& args) override { calls.push_back(args); }
    std::vector<PF::VariantList> calls;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tirov_fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const bool append = input.ConsumeBool();
    const std::vector<short> kept = [&] {
        const std::string bytes = input.ConsumeRandomLengthString(512);
        std::vector<short> s(bytes.size() / 2);
        if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
        return s;
    }();
    const std::string file = input.ConsumeRemainingBytesAsString();
    const std::string path = tirov_fuzz::scratch_dir() + "/take.raw";
    tirov_fuzz::write_file(path, file);

    const tirov::audio::audio_buffer::ptr buffer(new tirov::audio::audio_buffer);
    buffer->samples = kept;
    const boost::shared_ptr<report_list> complete = boost::make_shared<report_list>();
    tirov::audio::record_files::load_one(buffer, path, "raw", append, complete);

    std::vector<short> expected = append ? kept : std::vector<short>();
    const std::size_t loaded = file.size() / 2;
    expected.resize(expected.size() + loaded);
    if (loaded) std::memcpy(expected.data() + expected.size() - loaded, file.data(), loaded * 2);
    FUZZ_CHECK(buffer->samples == expected);
    FUZZ_CHECK(complete->calls.size() == 1);
    FUZZ_CHECK(complete->calls[0].size() == 2);
    FUZZ_CHECK(complete->calls[0][0].cast<bool>());
    FUZZ_CHECK(complete->calls[0][1].cast<std::string>() == path);
    return 0;
}

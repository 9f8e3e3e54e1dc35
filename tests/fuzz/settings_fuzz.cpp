// The configuration and language files: any pair of texts either fails to read (the INI
// reader's error) or gives a store whose typed lookups return the stored text, a value that a
// plain parser agrees with, or the default; whose lists split as a plain splitter does; and
// whose messages never throw, whatever their texts and the fallback prefix hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "core/settings/settings.h"
#include "fuzz_support.h"

namespace {

using tirov::settings;

// Split at any separator, runs counting as one, every token kept (the empty ones too).
std::vector<std::string> plain_split(const std::string& text, const std::string& separators) {
    std::vector<std::string> tokens(1);
    bool in_run = false;
    for (const char c : text) {
        if (separators.find(c) != std::string::npos) {
            if (!in_run) tokens.emplace_back();
            in_run = true;
        } else {
            tokens.back() += c;
            in_run = false;
        }
    }
    return tokens;
}

void check_lookups(const settings& s, const std::string& key, const std::string& text) {
    FUZZ_CHECK(settings::get_from_data<std::string>(s.data, key, "default") == text);
    // Two defaults tell a converted value from a fallback.
    const unsigned long a = settings::get_from_data<unsigned long>(s.data, key, 7);
    const unsigned long b = settings::get_from_data<unsigned long>(s.data, key, 8);
    FUZZ_CHECK(a == b || (a == 7 && b == 8));
    if (a == b) FUZZ_CHECK(settings::convert<unsigned long>(text, 9) == a);
    const double d = settings::get_from_data<double>(s.data, key, 0.5);
    FUZZ_CHECK(d == d || text.find_first_of("nN") != std::string::npos);  // NaN only from "nan"
    (void)settings::get_from_data<bool>(s.data, key, false);
    FUZZ_CHECK(s.get_sequence<std::string>(key, ";,", "") == plain_split(text, ";,"));
    const auto nested = s.get_sequence_of_sequence<std::string>(key, "|", ";", "");
    const auto pieces = plain_split(text, "|");
    FUZZ_CHECK(nested.size() == pieces.size());
    for (std::size_t k = 0; k < pieces.size(); ++k)
        FUZZ_CHECK(nested[k] == plain_split(pieces[k], ";"));
}

// Message lookups of every shape the system uses; none may throw.
void check_messages(const settings& s, const std::string& code, const std::string& argument) {
    const std::string text = s.i18n(code);
    FUZZ_CHECK(!text.empty() || code.empty() ||
               s.lang_data.get_optional<std::string>(s.get_lang() + "." + code));
    (void)s.i18n(code, argument);
    (void)s.i18n(code, argument.c_str());
    (void)s.i18n(code, 404L, argument);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tirov_fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string conf = input.ConsumeRandomLengthString(4096);
    const std::string argument = input.ConsumeRandomLengthString(64);
    const std::string lang = input.ConsumeRemainingBytesAsString();
    const std::string conf_path = tirov_fuzz::scratch_dir() + "/tirov.conf";
    const std::string lang_path = tirov_fuzz::scratch_dir() + "/lang.conf";
    tirov_fuzz::write_file(conf_path, conf);
    tirov_fuzz::write_file(lang_path, lang);

    std::unique_ptr<settings> s;
    try {
        s.reset(new settings(conf_path, lang_path));
    } catch (const boost::property_tree::ptree_error&) {
        return 0;  // not INI, or a key twice
    }
    for (const auto& section : s->data)
        for (const auto& entry : section.second)
            if (section.first.find('.') == std::string::npos &&
                entry.first.find('.') == std::string::npos)
                check_lookups(*s, section.first + "." + entry.first, entry.second.data());
    for (const auto& section : s->lang_data)
        for (const auto& entry : section.second)
            if (entry.first.find('.') == std::string::npos)
                check_messages(*s, entry.first, argument);
    check_messages(*s, "ERROR_I18N_FORMAT_PREFIX", argument);
    check_messages(*s, "NO_SUCH_CODE", argument);
    return 0;
}

#include "core/binary/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/command.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

using tirov::base64_decode;
using tirov::base64_encode;

std::string encode(const std::string& bytes) {
    return base64_encode(bytes.data(), static_cast<unsigned long>(bytes.size()));
}

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

TEST(base64, encodes_the_standard_vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\xfd", "//79"},  // bytes taken as unsigned; the last two letters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.first), c.second) << c.first;
        EXPECT_EQ(base64_decode(c.second), c.first) << c.second;
    }
    EXPECT_EQ(base64_encode("abc", -1), "");
    EXPECT_EQ(base64_encode("abc", 2), "YWI=");
}

TEST(base64, decoding_stops_at_the_first_character_outside_the_alphabet) {
    const std::pair<std::string, std::string> cases[] = {
        {"Zg==Zm9v", "f"},       // the first "=" ends the text, whatever follows
        {"Zg=Zm9v", "f"},
        {"Zm9v=Zm9v", "foo"},
        {"Zm9v\nYmFy", "foo"},   // line breaks are outside the alphabet too
        {"Zm9vY mFy", "foo"},    // a single left-over character gives nothing
        {"Zm9vYg", "foob"},      // padding is not needed
        {"Zm9vYmE", "fooba"},
        {"Z", ""},
        {"-_", ""},              // the URL-safe alphabet is not ours
        {std::string("Zm9v\0YmFy", 9), "foo"},
        {"Zm9v\xc3\xa9YmFy", "foo"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(base64_decode(c.first), c.second) << c.first;
}

// Long texts go through the codec many characters at a time: the stop must still fall on the
// first character outside the alphabet, wherever it stands and whatever it is.
TEST(base64, decoding_a_long_text_stops_at_the_first_character_outside_the_alphabet) {
    const std::string bytes = random_bytes(150, 11);
    const std::string text = encode(bytes);  // 200 characters, no padding
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The bytes of the first n characters: whole groups, and 1 or 2 bytes of a group cut after
    // 2 or 3 characters.
    const auto prefix = [&](std::size_t n) {
        return bytes.substr(0, n / 4 * 3 + (n % 4 >= 2 ? n % 4 - 1 : 0));
    };
    for (int c = 0; c < 256; ++c) {
        if (alphabet.find(static_cast<char>(c)) != std::string::npos) continue;
        std::string cut = text;
        cut[77] = static_cast<char>(c);
        ASSERT_EQ(base64_decode(cut), prefix(77)) << "character " << c;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::string cut = text;
        cut[at] = '=';
        ASSERT_EQ(base64_decode(cut), prefix(at)) << "at " << at;
    }
    EXPECT_EQ(base64_decode(text), bytes);
}

TEST(base64, round_trips_every_byte_at_every_length_modulo_three) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (std::size_t n = 0; n <= 256; ++n) {
        const std::string bytes = all.substr(256 - n) + random_bytes(n % 7, static_cast<unsigned>(n));
        const std::string text = encode(bytes);
        ASSERT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
        ASSERT_EQ(base64_decode(text), bytes) << n;
    }
}

// coreutils' base64 is the judge, in both directions.
TEST(base64, agrees_with_coreutils) {
    tirov_test::temp_dir dir;
    const std::string bin = dir.file("data.bin"), ours = dir.file("ours.b64");
    for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 57u, 58u, 59u, 1000u, 65537u, 300001u}) {
        const std::string bytes = random_bytes(n, static_cast<unsigned>(n));
        tirov_test::write_file(bin, bytes);
        const std::string text = encode(bytes);

        const auto theirs = tirov_test::run_command("base64 -w 0 " + tirov_test::shell_quote(bin));
        ASSERT_EQ(theirs.exit_code, 0);
        EXPECT_EQ(theirs.output, text) << n;
        EXPECT_EQ(base64_decode(theirs.output), bytes) << n;

        tirov_test::write_file(ours, text);
        const auto decoded =
            tirov_test::run_command("base64 -d " + tirov_test::shell_quote(ours));
        ASSERT_EQ(decoded.exit_code, 0);
        EXPECT_EQ(decoded.output, bytes) << n;
    }
}

}  // namespace

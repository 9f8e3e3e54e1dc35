/*
 * Checks the byte buffer that the program edits in memory and moves to and from files. Most tests
 * compare the content through data_of, which goes by size and so sees embedded zeros, and many
 * also check the terminating zero after the data. The editing tests cover sources that lie inside
 * the buffer itself and lengths that would wrap around. The file tests work in a temporary folder
 * and check that a refused load leaves the old content, and that refused loads and saves name
 * their cause.
 */
#include "core/binary/binary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

using tirov::binary;

// The const reference selects the const str(), which is null for a new buffer. A std::string must
// not be built from a null pointer, so an empty literal takes its place, with size 0.
std::string data_of(const binary& b) { return std::string(b.str() ? b.str() : "", b.size()); }

// The byte after the data is always 0, so text in a buffer reads as a C string.
void expect_terminated(binary& b) { EXPECT_EQ(b.str()[b.size()], '\0'); }

TEST(binary, new_buffer_is_empty_and_terminated) {
    binary b;
    EXPECT_EQ(b.size(), 0u);
    // The two overloads differ on a new buffer: the const one gives null, the other a pointer to a
    // terminating zero.
    EXPECT_EQ(static_cast<const binary&>(b).str(), nullptr);
    ASSERT_NE(b.str(), nullptr);
    EXPECT_EQ(*b.str(), '\0');

    binary filled(3, 'x');
    EXPECT_EQ(data_of(filled), "xxx");
    expect_terminated(filled);
    EXPECT_STREQ(binary("abc", 3).str(), "abc");
}

// One edit applied to a fresh "abcdef", with the whole content expected afterwards.
struct edit_case {
    const char* name;
    std::function<void(binary&)> edit;
    std::string expected;
};

TEST(binary, edits_keep_the_data_and_the_terminator_right) {
    const std::string start = "abcdef";
    // The "itself" and "own" cases pass a pointer into the buffer being edited, whose bytes may
    // move or be overwritten before they are copied. Writing the first four bytes at offset 1 must
    // give "a" + "abcd" + "f", not a run of repeated "a". The expected text of the growing write
    // past the end needs an explicit length, 6 + 4 zeros + 4 = 14, since a plain literal would end
    // at its first zero.
    const edit_case cases[] = {
        {"push", [](binary& b) { b.push("XY", 2); }, "abcdefXY"},
        {"push nothing", [](binary& b) { b.push("XY", 0); }, "abcdef"},
        {"push buffer", [](binary& b) { b.push(binary("12", 2)); }, "abcdef12"},
        {"push itself", [](binary& b) { b.push(b); }, "abcdefabcdef"},
        {"push own middle", [](binary& b) { b.push(b.str() + 2, 3); }, "abcdefcde"},
        {"unshift", [](binary& b) { b.unshift("XY", 2); }, "XYabcdef"},
        {"unshift itself", [](binary& b) { b.unshift(b); }, "abcdefabcdef"},
        {"unshift own tail", [](binary& b) { b.unshift(b.str() + 4, 2); }, "efabcdef"},
        {"shift", [](binary& b) { b.shift(2); }, "cdef"},
        {"shift all and more", [](binary& b) { b.shift(100); }, ""},
        {"shift nothing", [](binary& b) { b.shift(0); }, "abcdef"},
        {"pop", [](binary& b) { b.pop(2); }, "abcd"},
        {"pop all and more", [](binary& b) { b.pop(100); }, ""},
        {"resize longer", [](binary& b) { b.resize(8, 'z'); }, "abcdefzz"},
        {"resize shorter", [](binary& b) { b.resize(2, 'z'); }, "ab"},
        {"reserve", [](binary& b) { b.reserve(1000); }, "abcdef"},
        {"assign", [](binary& b) { b.assign("xyz", 3); }, "xyz"},
        {"assign own tail", [](binary& b) { b.assign(b.str() + 3, 3); }, "def"},
        {"assign buffer", [](binary& b) { b.assign(binary("q", 1)); }, "q"},
        {"write inside", [](binary& b) { b.write(1, "XY", 2, false); }, "aXYdef"},
        // Past the end: with grow the gap is zeros; without, the copy is cut at the end.
        {"write past end, grow", [](binary& b) { b.write(10, "WXYZ", 4, true); },
         std::string("abcdef\0\0\0\0WXYZ", 14)},
        {"write past end, no grow", [](binary& b) { b.write(10, "WXYZ", 4, false); }, "abcdef"},
        {"write across end, no grow", [](binary& b) { b.write(4, "WXYZ", 4, false); }, "abcdWX"},
        {"write across end, grow", [](binary& b) { b.write(4, "WXYZ", 4, true); }, "abcdWXYZ"},
        {"write own bytes, overlapping", [](binary& b) { b.write(1, b.str(), 4, false); },
         "aabcdf"},
        {"write own bytes past end, grow", [](binary& b) { b.write(6, b.str(), 6, true); },
         "abcdefabcdef"},
        {"write nothing", [](binary& b) { b.write(3, "X", 0, true); }, "abcdef"},
    };
    for (const auto& c : cases) {
        // A new buffer for each case, so no edit sees the result of the one before.
        binary b(start.data(), start.size());
        c.edit(b);
        EXPECT_EQ(data_of(b), c.expected) << c.name;
        expect_terminated(b);
    }
}

// Offsets and lengths near the top of the range must not wrap around into a small buffer.
TEST(binary, lengths_past_the_largest_are_refused_unchanged) {
    // The largest unsigned long. Added without a check, top - 1 + 4 wraps to 2 and top + 1 wraps
    // to 0, which would pass for small sizes.
    const unsigned long top = static_cast<unsigned long>(-1);
    binary b("abcdef", 6);
    EXPECT_THROW(b.write(top - 1, "WXYZ", 4, true), std::length_error);
    EXPECT_THROW(b.write(top, "W", 1, true), std::length_error);
    EXPECT_THROW(b.resize(top), std::length_error);
    EXPECT_THROW(b.reserve(top), std::length_error);
    EXPECT_THROW(binary(top, 0), std::length_error);
    // Checked after all the refusals together: none of them may have changed the size, the bytes
    // or the terminator.
    EXPECT_EQ(data_of(b), "abcdef");
    expect_terminated(b);
    b.write(top - 1, "WXYZ", 4, false);  // without grow nothing fits: nothing happens
    EXPECT_EQ(data_of(b), "abcdef");
}

TEST(binary, mutators_chain_and_copies_are_independent) {
    binary b;
    // Step by step: "cd", "abcd", "abcdef", "bcdef", "bcde". Chaining works on b itself, so the
    // next line finds the result there.
    b.push("cd", 2).unshift("ab", 2).push("ef", 2).shift(1).pop(1);
    EXPECT_EQ(data_of(b), "bcde");
    // Compares addresses: build must hand back the same object, not a copy.
    EXPECT_EQ(&binary::build(b), &b);

    binary copy(b);
    // The copy grows and the assigned buffer is emptied; if either shared its storage with b, the
    // check of b below would show it.
    copy.push("!", 1);
    binary assigned;
    assigned = b;
    assigned.pop(4);
    EXPECT_EQ(data_of(b), "bcde");
    EXPECT_EQ(data_of(copy), "bcde!");
    EXPECT_EQ(assigned.size(), 0u);
}

TEST(binary, saves_and_loads_files) {
    tirov_test::temp_dir dir;
    std::string bytes;
    // Because 7 is odd, the low byte of i * 7 runs through all 256 values, zeros included, so code
    // that stopped at a zero byte would lose data.
    for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7);

    binary out(bytes.data(), bytes.size());
    ASSERT_TRUE(out.save_file(dir.file("a.bin")));
    EXPECT_EQ(tirov_test::read_file(dir.file("a.bin")), bytes);

    // A plain load replaces the old content, while the append flag further down keeps it in front
    // of the file's bytes.
    binary in("old", 3);
    ASSERT_TRUE(in.load_file(dir.file("a.bin")));
    EXPECT_EQ(data_of(in), bytes);
    expect_terminated(in);

    binary appended("old", 3);
    ASSERT_TRUE(appended.load_file(dir.file("a.bin"), true));
    EXPECT_EQ(data_of(appended), "old" + bytes);
    expect_terminated(appended);

    // An empty buffer leaves an empty file, truncating what was there.
    ASSERT_TRUE(binary().save_file(dir.file("a.bin")));
    EXPECT_EQ(tirov_test::read_file(dir.file("a.bin")), "");
    binary emptied("old", 3);
    // An empty file is a successful load, not a failure, and it still replaces the old content.
    ASSERT_TRUE(emptied.load_file(dir.file("a.bin")));
    EXPECT_EQ(emptied.size(), 0u);
}

TEST(binary, refused_loads_leave_the_buffer_unchanged) {
    tirov_test::temp_dir dir;
    // Larger than this machine's memory: refused before anything is allocated. The file is
    // sparse, so it takes no room on disk.
    const std::string huge = dir.file("huge.bin");
    // Physical pages times page size, in long long. The file is made 4096 bytes longer than that,
    // and the expected message repeats this exact size.
    const long long memory = static_cast<long long>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    tirov_test::write_file(huge, "");
    ASSERT_EQ(truncate(huge.c_str(), memory + 4096), 0);

    // Each refusal names its cause.
    const std::pair<std::string, std::string> refused[] = {
        {dir.file("missing.bin"), "cannot open: No such file or directory"},
        {dir.path(), "a folder, not a file"},
        {huge, "larger than memory (" + std::to_string(memory + 4096) + " bytes)"},
        {"/dev/null", "not a regular file"},
    };
    for (const auto& r : refused) {
        // Both modes must refuse alike: a replacing load may not clear the buffer first, and an
        // appending one may not leave it enlarged.
        for (bool append : {false, true}) {
            binary b("keep", 4);
            std::string why;
            EXPECT_FALSE(b.load_file(r.first, append, &why)) << r.first;
            EXPECT_EQ(why, r.second);
            EXPECT_EQ(data_of(b), "keep") << r.first;
            expect_terminated(b);
        }
    }

    tirov_test::write_file(dir.file("real.bin"), "data");
    // The relative target is resolved from the link's own folder, so the link works whatever the
    // current directory is.
    ASSERT_EQ(symlink("real.bin", dir.file("link.bin").c_str()), 0);
    std::string why;
    // Offers no memory for the data, so a read that gets as far as asking for room must fail
    // there.
    const auto room = [](unsigned long, unsigned long) -> char* { return nullptr; };
    // An empty function: these reads are given no stop condition.
    const std::function<bool()> never_stopped;
    EXPECT_FALSE(tirov::read_regular_file(dir.file("link.bin"), tirov::file_links::refuse,
                                          room, never_stopped, &why));
    EXPECT_EQ(why, "a symbolic link, not followed");
    EXPECT_FALSE(tirov::read_regular_file(dir.file("link.bin"), tirov::file_links::follow,
                                          room, never_stopped, &why));
    // The 4 bytes are the length of "data" in real.bin, which shows that the link was followed to
    // its target before room was asked for.
    EXPECT_EQ(why, "no room for 4 bytes");
}

TEST(binary, failed_saves_report_false_with_the_cause) {
    tirov_test::temp_dir dir;
    const binary b("data", 4);
    std::string why;
    EXPECT_FALSE(b.save_file(dir.file("no/such/folder/a.bin"), nullptr, &why));
    EXPECT_EQ(why, "cannot open: No such file or directory");
    EXPECT_FALSE(b.save_file(dir.path(), nullptr, &why));
    EXPECT_EQ(why, "cannot open: Is a directory");
    // The stop function answers true the first time it is asked, so the save gives up with its own
    // cause rather than a system error.
    EXPECT_FALSE(b.save_file(dir.file("stopped.bin"), [] { return true; }, &why));
    EXPECT_EQ(why, "stopped");

    // /dev/full opens but refuses every write.
    const tirov_test::log_capture log;
    EXPECT_FALSE(b.save_file("/dev/full", nullptr, &why));
    EXPECT_EQ(log.level("Failed to write: /dev/full"), "ERROR");
    EXPECT_EQ(why, "cannot write: No space left on device");
    EXPECT_FALSE(b.save_file("/dev/full"));  // the cause is not wanted
}

}  // namespace

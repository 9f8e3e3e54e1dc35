// The folder in which a sandboxed operation meets its entry, on real folders: reached only
// through real folders, one level made for a save, and held once reached.
#include "core/studio/entry_folder.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <string>

#include "core/binary/binary.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

namespace fs = boost::filesystem;
using tirov::audio::entry_folder;

TEST(entry_folder, is_reached_only_through_real_folders) {
    tirov_test::temp_dir dir;
    const std::string real = fs::canonical(dir.path()).string();
    fs::create_directories(real + "/a/b");
    fs::create_directory_symlink(real + "/a/b", real + "/link");
    fs::create_directory_symlink(real + "/a", real + "/up");
    tirov_test::write_file(real + "/file", "x");
    const struct {
        std::string folder;
        bool make_last;
        int error;  // 0: reached
    } cases[] = {
        {real + "/a/b", false, 0},
        {real + "/link", false, ELOOP},  // the folder itself a link
        {real + "/link", true, ELOOP},   // not made anew in its place either
        {real + "/up/b", false, ELOOP},  // a link above it
        {real + "/file", false, ENOTDIR},
        {real + "/file/x", true, ENOTDIR},
        {real + "/a/new", false, ENOENT},
        {real + "/a/new", true, 0},            // made, as a save makes it
        {real + "/a/gone/new", true, ENOENT},  // one level only
        {"a/b", false, EINVAL},                // relative: not as judged
        {real + "/a/./b", false, EINVAL},
        {real + "/a/../a/b", false, EINVAL},
    };
    for (const auto& c : cases) {
        const entry_folder folder(c.folder, c.make_last);
        EXPECT_EQ(folder.error().value(), c.error) << c.folder << ": " << folder.why();
        EXPECT_EQ(folder.opened(), c.error == 0) << c.folder;
    }
    EXPECT_TRUE(fs::is_directory(real + "/a/new"));
    EXPECT_FALSE(fs::exists(real + "/a/gone"));
    EXPECT_TRUE(fs::is_empty(real + "/a/b"));
}

// Once reached, the folder is the one operated in, whatever its path names afterwards.
TEST(entry_folder, works_in_the_folder_it_holds) {
    tirov_test::temp_dir dir;
    const std::string real = fs::canonical(dir.path()).string();
    fs::create_directories(real + "/sandbox/empty");
    fs::create_directories(real + "/sandbox/full/inner");
    fs::create_directory(real + "/outside");
    tirov_test::write_file(real + "/outside/target", "t");
    fs::create_symlink(real + "/outside/target", real + "/sandbox/link");

    const entry_folder folder(real + "/sandbox", false);
    ASSERT_TRUE(folder.opened()) << folder.why();
    fs::rename(real + "/sandbox", real + "/moved");
    fs::create_directory_symlink(real + "/outside", real + "/sandbox");

    std::string why;
    ASSERT_TRUE(tirov::binary("data", 4).save_file(folder.fd(), "new", nullptr, &why)) << why;
    boost::system::error_code ec;
    EXPECT_TRUE(folder.rename("new", "renamed", ec)) << ec.message();
    EXPECT_EQ(tirov_test::read_file(real + "/moved/renamed"), "data");

    const struct {
        const char* name;
        int error;
    } removals[] = {
        {"renamed/x", ENOENT},  // below a file: nothing there
        {"renamed", 0},
        {"link", 0},  // the link, not its target
        {"empty", 0},
        {"full", ENOTEMPTY},
        {"missing", ENOENT},
    };
    for (const auto& r : removals) {
        EXPECT_EQ(folder.remove(r.name, ec), r.error == 0) << r.name;
        EXPECT_EQ(ec.value(), r.error) << r.name << ": " << ec.message();
    }
    EXPECT_EQ(tirov_test::read_file(real + "/outside/target"), "t");
    EXPECT_TRUE(fs::exists(real + "/moved/full/inner"));
    EXPECT_FALSE(fs::exists(real + "/outside/new"));
    EXPECT_FALSE(fs::exists(real + "/outside/renamed"));
}

}  // namespace

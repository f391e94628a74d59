/*
 * Exercises Staged, which puts a new executable beside the current one. create opens a file in the
 * executable's folder, write appends chunks, and install moves that file over the target. A Staged
 * destroyed without an install leaves no file behind. The tests check the content, the permission
 * bits, and that the folder ends with only the executable.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "signing.hpp"
#include "support/temp_home.hpp"
#include "updater/install.hpp"

using corvane::updater::Staged;
using namespace corvane::test;

namespace {

// Counts the direct entries of dir without recursing; a count of 1 means no staged file was left.
std::size_t files_in(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

}  // namespace

TEST(Install, ReplacesTheExecutableKeepingItsMode) {
    TempHome home;
    auto exe = home.root() / "bin" / "corvane";
    std::filesystem::create_directories(exe.parent_path());
    write_file(exe, "old");
    ::chmod(exe.c_str(), 0751);
    {
        auto staged = Staged::create(exe);
        ASSERT_TRUE(staged);
        // The staged file sits in the target's own folder, so moving it over the target stays on
        // one filesystem.
        EXPECT_EQ(staged->path().parent_path(), exe.parent_path());
        ASSERT_TRUE(staged->write("new "));
        ASSERT_TRUE(staged->write("build"));
        // size is the total of both writes: 4 + 5 = 9 bytes.
        EXPECT_EQ(staged->size(), 9u);
        ASSERT_TRUE(staged->install());
    }
    EXPECT_EQ(read_file(exe), "new build");
    struct stat st {};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    // 07777 removes the file-type bits, so only the permission bits are compared with 0751.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(files_in(exe.parent_path()), 1u);
}

TEST(Install, AnUninstalledStagedFileIsRemoved) {
    TempHome home;
    auto exe = home.root() / "bin" / "corvane";
    std::filesystem::create_directories(exe.parent_path());
    write_file(exe, "old");
    {
        auto staged = Staged::create(exe);
        ASSERT_TRUE(staged);
        ASSERT_TRUE(staged->write("half"));
        EXPECT_TRUE(std::filesystem::exists(staged->path()));
    }
    EXPECT_EQ(read_file(exe), "old");
    EXPECT_EQ(files_in(exe.parent_path()), 1u);
}

TEST(Install, AFailedRenameLeavesTheOldProgram) {
    TempHome home;
    // The "executable" is a non-empty folder: the rename cannot replace it.
    auto exe = home.root() / "corvane";
    std::filesystem::create_directories(exe / "inside");
    auto staged = Staged::create(exe);
    ASSERT_TRUE(staged);
    ASSERT_TRUE(staged->write("new"));
    EXPECT_FALSE(staged->install());
    EXPECT_TRUE(std::filesystem::is_directory(exe / "inside"));
}

TEST(Install, NoStagingWhereTheFolderIsMissing) {
    TempHome home;
    // A missing parent folder makes create fail instead of creating that folder.
    EXPECT_FALSE(Staged::create(home.root() / "gone" / "corvane"));
}

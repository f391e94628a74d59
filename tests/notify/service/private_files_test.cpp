// The private folder for notification images and the safe way files get into it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "notify/private_files.hpp"
#include "support/temp_home.hpp"

namespace corvane::notify {
namespace {

namespace fs = std::filesystem;

// Returns the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// lstat reports a symlink's own mode rather than its target's. Masking with 07777 keeps the
// permission bits together with setuid, setgid and sticky. A missing path gives 0.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Without $XDG_RUNTIME_DIR the folder goes below the temporary directory ($TMPDIR).
struct InTemporaryDirectory : ::testing::Test {
    test::TempHome home;
    fs::path tmp = home.root() / "tmp";
    // The folder of our own is named "corvane-" plus the effective uid, so uid 1000 gives
    // tmp/corvane-1000.
    fs::path ours = tmp / ("corvane-" + std::to_string(geteuid()));

    InTemporaryDirectory() {
        fs::create_directories(tmp);
        unsetenv("XDG_RUNTIME_DIR");  // TempHome restores it
        // The current TMPDIR is saved so that the destructor can put it back, or unset it if there
        // was none.
        old_tmpdir_ = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    ~InTemporaryDirectory() override {
        if (old_tmpdir_) setenv("TMPDIR", old_tmpdir_->c_str(), 1);
        else unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> old_tmpdir_;
};

TEST(PicturesFolder, LivesInTheRuntimeFolder) {
    test::TempHome home;
    auto folder = pictures_folder();
    ASSERT_TRUE(folder) << folder.error();
    // With $XDG_RUNTIME_DIR set under the temporary home, the folder is created under
    // home.root()/run with mode 0700.
    EXPECT_EQ(*folder, home.root() / "run" / "corvane-notifications");
    EXPECT_EQ(mode_of(*folder), 0700u);
}

TEST_F(InTemporaryDirectory, FolderOfOurOwnIsCreatedPrivate) {
    auto folder = pictures_folder();
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, ours / "corvane-notifications");
    EXPECT_EQ(mode_of(ours), 0700u);
    EXPECT_EQ(mode_of(*folder), 0700u);

    // One that lost its privacy gets it back.
    fs::permissions(ours, fs::perms::all);
    ASSERT_TRUE(pictures_folder());
    EXPECT_EQ(mode_of(ours), 0700u);
}

TEST_F(InTemporaryDirectory, PlantedLinkIsRefused) {
    fs::create_directories(home.root() / "elsewhere");
    // The uid folder's name is taken in advance by a symlink to another directory. The call must
    // fail without creating anything through the link.
    fs::create_directory_symlink(home.root() / "elsewhere", ours);
    auto folder = pictures_folder();
    ASSERT_FALSE(folder);
    EXPECT_FALSE(fs::exists(home.root() / "elsewhere" / "corvane-notifications"));
}

TEST_F(InTemporaryDirectory, SomeoneElsesFolderIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    fs::create_directory(ours);
    // Handing the folder to another uid needs root, hence the skip above; the error text must name
    // the ownership problem.
    ASSERT_EQ(chown(ours.c_str(), 65534, 65534), 0);
    auto folder = pictures_folder();
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().find("belongs to another user"), std::string::npos) << folder.error();
}

TEST(PrivateFile, ReplacesWholeAndNeverWritesThroughALink) {
    test::TempHome home;
    auto folder = pictures_folder();
    ASSERT_TRUE(folder);
    const fs::path victim = home.root() / "victim.txt";
    std::ofstream(victim) << "precious";
    // A symlink already sits under the file's name and points at a file outside the folder.
    fs::create_symlink(victim, *folder / "corvane.png");

    auto written = write_private_file("corvane.png", "PNG bytes");
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, *folder / "corvane.png");
    // The link is replaced by a regular file holding the new bytes, and the file the link pointed
    // to keeps its content.
    EXPECT_FALSE(fs::is_symlink(*written));
    EXPECT_EQ(read_file(*written), "PNG bytes");
    EXPECT_EQ(read_file(victim), "precious");

    ASSERT_TRUE(write_private_file("corvane.png", "newer"));
    EXPECT_EQ(read_file(*written), "newer");
    // After two writes the folder holds exactly one entry, so no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(*folder), fs::directory_iterator()), 1);  // no leftovers
}

TEST(PrivateFile, FailsWhenAFolderIsInTheWay) {
    test::TempHome home;
    auto folder = pictures_folder();
    ASSERT_TRUE(folder);
    // A directory under the file's name makes the write fail instead of replacing the directory.
    fs::create_directory(*folder / "picture.png");
    EXPECT_FALSE(write_private_file("picture.png", "x"));
}

}  // namespace
}  // namespace corvane::notify

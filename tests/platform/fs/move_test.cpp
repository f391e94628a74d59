// Moving a finished file into place without replacing anything, and opening a file for
// writing without following a link, against a real folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fs/files.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace corvane;
namespace sfs = std::filesystem;

// Returns the whole content of a file, or empty text if it cannot be opened.
std::string content(const sfs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(MoveNoReplace, MovesOntoAFreeNameAndNeverReplaces) {
    test::TempHome home;
    const sfs::path from = home.root() / "part", free = home.root() / "free", taken = home.root() / "taken";
    std::ofstream(from) << "new";
    std::ofstream(taken) << "old";

    // The name is taken, so nothing moves: the result is Moved::taken, not an error, and both
    // files keep their content.
    auto refused = fs::move_no_replace(from, taken);
    ASSERT_TRUE(refused.ok()) << refused.error();
    EXPECT_EQ(*refused, fs::Moved::taken);
    EXPECT_EQ(content(taken), "old");
    EXPECT_EQ(content(from), "new");

    sfs::create_symlink(home.root() / "nowhere", home.root() / "dangling");
    // A link counts as taken even when it points nowhere, and the move does not create its target.
    auto link = fs::move_no_replace(from, home.root() / "dangling");
    ASSERT_TRUE(link.ok()) << link.error();
    EXPECT_EQ(*link, fs::Moved::taken);
    EXPECT_FALSE(sfs::exists(home.root() / "nowhere"));

    auto moved = fs::move_no_replace(from, free);
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(*moved, fs::Moved::moved);
    EXPECT_EQ(content(free), "new");
    EXPECT_FALSE(sfs::exists(from));

    // The source was moved away above, so the system's error text comes back.
    auto gone = fs::move_no_replace(from, home.root() / "other");
    EXPECT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), "No such file or directory");
}

TEST(CreateForWriting, EmptiesAFileRefusesALinkAndNeverMakesItExecutable) {
    test::TempHome home;
    const sfs::path file = home.root() / "f";
    std::ofstream(file) << "old content";
    {
        // The existing file is emptied before writing, so only "new" remains; the descriptor
        // closes at the end of the block, before the check.
        auto fd = fs::create_for_writing(file, 0777);
        ASSERT_TRUE(fd.ok()) << fd.error();
        ASSERT_TRUE(fs::write_all(fd->get(), "new").ok());
    }
    EXPECT_EQ(content(file), "new");

    const sfs::path fresh = home.root() / "fresh";
    ASSERT_TRUE(fs::create_for_writing(fresh, 0666).ok());
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // No execute bit is set for owner, group or others.
    EXPECT_EQ(st.st_mode & 0111, 0u);

    const sfs::path target = home.root() / "target";
    std::ofstream(target) << "keep";
    sfs::create_symlink(target, home.root() / "link");
    // The name is a link, so opening fails and the file it points to keeps its content.
    auto refused = fs::create_for_writing(home.root() / "link", 0666);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(content(target), "keep");
}

}  // namespace

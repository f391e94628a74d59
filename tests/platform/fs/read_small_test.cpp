// Reading a small regular file without ever waiting, against real files, a FIFO and a
// device.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/fs/files.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace corvane;
namespace sfs = std::filesystem;

TEST(ReadSmallFile, ReadsSmallRegularFilesAndRefusesTheRest) {
    test::TempHome home;
    const sfs::path dir = home.root();
    std::ofstream(dir / "entry") << "[Desktop Entry]\n";
    std::ofstream(dir / "exact") << std::string(16, 'x');
    std::ofstream(dir / "over") << std::string(17, 'x');
    // Opening the stream creates the file with nothing in it.
    std::ofstream(dir / "empty");
    sfs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    sfs::create_symlink(dir / "entry", dir / "link");
    // A link to a FIFO is followed and then refused, just like the FIFO itself.
    sfs::create_symlink(dir / "fifo", dir / "fifo-link");

    struct Case {
        sfs::path path;
        std::optional<std::string> content;  // none: refused with `error`
        std::string error;
    };
    // The limit is 16 bytes, so a 16-byte file is read whole, 17 bytes is too large and an empty
    // file gives empty text. A FIFO or a device is refused as not regular, without waiting for a
    // writer.
    const Case cases[] = {
        {dir / "entry", "[Desktop Entry]\n", ""},
        {dir / "link", "[Desktop Entry]\n", ""},
        {dir / "exact", std::string(16, 'x'), ""},
        {dir / "empty", "", ""},
        {dir / "over", std::nullopt, "File too large"},
        {dir / "fifo", std::nullopt, "Not a regular file"},
        {dir / "fifo-link", std::nullopt, "Not a regular file"},
        {"/dev/zero", std::nullopt, "Not a regular file"},
        {dir / "folder", std::nullopt, "Is a directory"},
        {dir / "missing", std::nullopt, "No such file or directory"},
    };
    for (const auto& c : cases) {
        auto got = fs::read_small_file(c.path, 16);
        if (c.content) {
            ASSERT_TRUE(got) << c.path << ": " << got.error();
            EXPECT_EQ(*got, *c.content) << c.path;
        } else {
            ASSERT_FALSE(got) << c.path;
            EXPECT_EQ(got.error(), c.error) << c.path;
        }
    }
}

// The size a file claims is not what counts: files under /sys claim 4096 bytes.
TEST(ReadSmallFile, ReadsWhatTheFileHoldsWhateverItsClaimedSize) {
    // A /proc file is read to its end whatever size it reports, and a limit of 1 byte is too small
    // for its content.
    auto got = fs::read_small_file("/proc/self/stat", 4096);
    ASSERT_TRUE(got) << got.error();
    EXPECT_FALSE(got->empty());
    EXPECT_FALSE(fs::read_small_file("/proc/self/stat", 1));
}

}  // namespace

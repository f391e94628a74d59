/*
 * Checks user_dir_entry, which finds the path a key is set to in text made of KEY="value" lines,
 * taking a value that starts with "$HOME" relative to the given home.
 */
#include <gtest/gtest.h>

#include "platform/desktop/user_dirs.hpp"

namespace {

using corvane::desktop::user_dir_entry;
namespace fs = std::filesystem;

TEST(UserDirs, ReadsTheEntryOfItsKey) {
    const fs::path home = "/home/ann";
    struct Case {
        const char* text;
        std::optional<fs::path> found;
    };
    // The last line for the key wins, and leading blanks and \" escapes are allowed. A commented
    // line, a relative path, an unclosed quote, a longer or different key, or empty text give
    // nothing.
    const Case cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", fs::path("/home/ann/Downloads")},
        {"XDG_DOWNLOAD_DIR=\"/data/in\"", fs::path("/data/in")},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"", fs::path("/home/ann")},
        {"  XDG_DOWNLOAD_DIR=\"$HOME/My \\\"files\\\"\"", fs::path("/home/ann/My \"files\"")},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"", fs::path("/home/ann/b")},
        {"# XDG_DOWNLOAD_DIR=\"/x\"", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"relative\"", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME/unclosed", std::nullopt},
        {"XDG_DOWNLOAD_DIRX=\"/x\"", std::nullopt},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(user_dir_entry(c.text, "XDG_DOWNLOAD_DIR", home), c.found) << c.text;
}

}  // namespace

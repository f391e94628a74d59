/*
 * Tests the autostart desktop entry: autostart_entry builds its text, and Autostart writes, checks
 * and removes it under the home set up by TempHome. Results are checked both as plain text and as
 * GLib reads them, through GDesktopAppInfo and through a key-file load whose Exec line is split
 * with g_shell_parse_argv.
 */
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/shell/autostart.hpp"
#include "support/temp_home.hpp"

namespace {

using corvane::shell::Autostart;
using corvane::shell::autostart_entry;
namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The Exec line as a desktop-entry reader sees it: GLib parses the key file and splits
// the command line by the Desktop Entry rules.
std::vector<std::string> exec_argv(const std::string& entry, const fs::path& dir) {
    fs::path file = dir / "probe.desktop";
    // The temporary ofstream is flushed and closed at the end of this statement, before GLib loads
    // the file.
    std::ofstream(file) << entry;
    GKeyFile* keys = g_key_file_new();
    std::vector<std::string> argv;
    // A failed load or parse leaves argv empty, which the caller's size check then reports.
    if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
        gint argc = 0;
        gchar** parsed = nullptr;
        if (exec && g_shell_parse_argv(exec, &argc, &parsed, nullptr)) {
            for (gint i = 0; i < argc; ++i) argv.emplace_back(parsed[i]);
            g_strfreev(parsed);
        }
        g_free(exec);
    }
    g_key_file_unref(keys);
    return argv;
}

}  // namespace

TEST(Autostart, EntryFollowsTheTemplate) {
    // The expected text is matched byte for byte, including the space after the executable left by
    // the empty argument list.
    EXPECT_EQ(autostart_entry("Corvane Desktop", "/usr/bin/corvane", {}),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Corvane Desktop\n"
              "Comment=Corvane Desktopstartup script\nExec=/usr/bin/corvane \nStartupNotify=false\nTerminal=false");
}

TEST(Autostart, EnableTwiceDisableTwice) {
    corvane::test::TempHome home;
    Autostart autostart("Corvane Desktop", {});
    // The entry goes to .config/autostart under the home root, named after the application.
    fs::path entry = home.root() / ".config/autostart/Corvane Desktop.desktop";
    EXPECT_EQ(autostart.entry_path(), entry);
    EXPECT_EQ(autostart.is_enabled().value(), false);

    // Enabling twice and, below, disabling twice must each succeed, so repeating either changes
    // nothing.
    ASSERT_TRUE(autostart.enable().ok());
    ASSERT_TRUE(autostart.enable().ok());
    EXPECT_EQ(autostart.is_enabled().value(), true);
    // Exec names the running test binary, read from /proc/self/exe.
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(read(entry), autostart_entry("Corvane Desktop", exe, {}));

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info)), "Corvane Desktop");
    EXPECT_STREQ(g_app_info_get_executable(G_APP_INFO(info)), exe.c_str());
    g_object_unref(info);

    ASSERT_TRUE(autostart.disable().ok());
    ASSERT_TRUE(autostart.disable().ok());
    EXPECT_EQ(autostart.is_enabled().value(), false);
    EXPECT_FALSE(fs::exists(entry));
}

TEST(Autostart, AFailedWriteGivesTheSystemsText) {
    corvane::test::TempHome home;
    Autostart autostart("Corvane Desktop", {});
    // A directory at the entry path makes the write fail, and the error text must name the file.
    fs::create_directories(autostart.entry_path());  // a folder where the file goes
    // The child makes the directory at the entry path nonempty.
    fs::create_directories(autostart.entry_path() / "keep");
    auto enabled = autostart.enable();
    ASSERT_FALSE(enabled.ok());
    EXPECT_NE(enabled.error().find("Corvane Desktop.desktop"), std::string::npos) << enabled.error();
}

TEST(Autostart, ExecPathsWithBlanksAndReservedCharactersReadBackWhole) {
    corvane::test::TempHome home;
    const char* paths[] = {
        "/opt/Corvane Desktop/corvane",
        "/home/a b/$HOME/it's \"here\"/back\\slash/`tick`/corvane",
        "/opt/100%/corvane",
        "/plain/path/corvane",
    };
    for (const char* path : paths) {
        // Each path must come back as a single argument, so its quoting and escaping survive the
        // shell-style split.
        auto argv = exec_argv(autostart_entry("Corvane Desktop", path, {}), home.root());
        ASSERT_EQ(argv.size(), 1u) << path;
        std::string got = argv[0];
        // "%%" is the desktop-entry field-code escape; launchers turn it into "%".
        for (auto at = got.find("%%"); at != std::string::npos; at = got.find("%%", at + 1)) got.erase(at, 1);
        EXPECT_EQ(got, path);
    }
    EXPECT_EQ(exec_argv(autostart_entry("Corvane Desktop", "/opt/Corvane Desktop/corvane", {}), home.root()).size(),
              1u);
    std::string entry = autostart_entry("Corvane Desktop", "/opt/Corvane Desktop/corvane", {});
    // A path with a blank is written inside double quotes, followed by the space of the empty
    // argument list.
    EXPECT_NE(entry.find("Exec=\"/opt/Corvane Desktop/corvane\" \n"), std::string::npos) << entry;
}

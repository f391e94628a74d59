/*
 * Tests config::save and config::update. The text save writes is checked against a golden file,
 * and full and escaped values must round-trip through load. The tests also check file and folder
 * permissions, the operating system's error texts, and that a failed write leaves the old file
 * whole with no stray file beside it. Saving gives each test a temporary home plus the folder and
 * file paths. Updating adds an AppState, whose config::update returns a Saving that wait blocks
 * on.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include "config/config.hpp"
#include "support/temp_home.hpp"

namespace config = corvane::config;
namespace fs = std::filesystem;
using corvane::CommandMode;
using corvane::Config;
using corvane::FilterMode;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Collects entry names in directory order; the tests compare against a single name, so that order
// never matters here.
std::vector<std::string> folder_entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// Every field is set away from its default, so a round trip through load checks each one.
Config full_config() {
    Config c;
    c.api_url = "http://127.0.0.1:1/api/";
    c.access_token = "access";
    c.refresh_token = "refresh";
    c.scrobble_listenbrainz = true;
    c.media_mode = FilterMode::allow;
    c.media_apps = {"spotify", "vlc"};
    c.seen_apps = {{"spotify", "Spotify"}, {"vlc", "VLC media player"}};
    c.notifications = false;
    c.notify_cursor = "cursor-1";
    c.save_dir = "/home/me/Downloads";
    c.open_links = true;
    c.automations = false;
    c.automations_off = {"trigger:idle", "value:battery"};
    c.run_commands = CommandMode::ask;
    c.approved_commands = {"echo hi"};
    c.share_clipboard = true;
    return c;
}

class Saving : public testing::Test {
protected:
    corvane::test::TempHome home;
    fs::path folder() const { return home.config_dir() / "corvane"; }
    fs::path file() const { return folder() / "desktop.json"; }
};

TEST_F(Saving, DefaultsMatchTheGoldenFile) {
    // CORVANE_TEST_DATA is the test data folder, defined outside this file.
    const std::string golden = read_file(fs::path(CORVANE_TEST_DATA) / "config" / "defaults.json");
    ASSERT_FALSE(golden.empty());
    // 18 lines are the opening brace, one line for each of the sixteen fields, and the closing
    // brace.
    EXPECT_EQ(std::count(golden.begin(), golden.end(), '\n'), 17);  // 18 lines
    // The saved text ends at the closing brace, with no final newline.
    EXPECT_NE(golden.back(), '\n');

    ASSERT_TRUE(config::save(Config{}).ok());
    EXPECT_EQ(read_file(file()), golden);
}

TEST_F(Saving, FullConfigLayoutAndRoundTrip) {
    const Config c = full_config();
    ASSERT_TRUE(config::save(c).ok());
    const std::string text = read_file(file());
    // The layout uses two-space indents and writes each seen app as an object on its own lines,
    // with key before name.
    EXPECT_NE(text.find("  \"seen_apps\": [\n"
                        "    {\n"
                        "      \"key\": \"spotify\",\n"
                        "      \"name\": \"Spotify\"\n"
                        "    },\n"),
              std::string::npos)
        << text;
    // Modes are saved as their lowercase names.
    EXPECT_NE(text.find("  \"media_mode\": \"allow\",\n"), std::string::npos);
    EXPECT_NE(text.find("  \"run_commands\": \"ask\",\n"), std::string::npos);
    EXPECT_EQ(config::load(), c);
}

TEST_F(Saving, EscapesRoundTrip) {
    Config c;
    // The folder name holds a quote, a newline, a backslash, a control byte and a non-ASCII
    // letter.
    c.save_dir = "/tmp/a \"quoted\"\nline\\ \x01 é/";
    ASSERT_TRUE(config::save(c).ok());
    EXPECT_NE(read_file(file()).find(R"("save_dir": "/tmp/a \"quoted\"\nline\\ \u0001 é/")"), std::string::npos)
        << read_file(file());
    EXPECT_EQ(config::load().save_dir, c.save_dir);
}

TEST_F(Saving, FileIsPrivateAndFolderKeepsItsMode) {
    fs::create_directories(folder());
    // A group-readable folder (0750) checks that save leaves an existing folder's mode alone.
    fs::permissions(folder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const mode_t old_umask = ::umask(0);  // the file's mode must not depend on the umask
    auto saved = config::save(Config{});
    ::umask(old_umask);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // Only desktop.json is left, so no temporary file stays behind after a successful save.
    EXPECT_EQ(folder_entries(folder()), std::vector<std::string>{"desktop.json"});
}

TEST_F(Saving, RecreatesARemovedFolder) {
    // load creates the folder; removing it afterwards checks that save creates the folder itself.
    config::load();
    fs::remove_all(folder());
    ASSERT_TRUE(config::save(Config{}).ok());
    EXPECT_TRUE(fs::exists(file()));
}

TEST_F(Saving, DirectoryInPlaceOfTheFileGivesTheSystemsText) {
    fs::create_directories(file());
    auto saved = config::save(Config{});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Is a directory");
    EXPECT_EQ(folder_entries(folder()), std::vector<std::string>{"desktop.json"}) << "no temporary file left";
}

TEST_F(Saving, FileInPlaceOfTheFolderGivesTheSystemsText) {
    fs::create_directories(home.config_dir());
    // A plain file named corvane sits where the folder belongs.
    std::ofstream(folder()) << "x";
    auto saved = config::save(Config{});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Not a directory");
}

// A write that fails half-way (here: the file-size limit) leaves the old file whole.
TEST_F(Saving, FailedWriteKeepsTheOldFile) {
    const Config old = full_config();
    ASSERT_TRUE(config::save(old).ok());
    const std::string before = read_file(file());

    rlimit saved_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    // With SIGXFSZ ignored, going past the size limit makes the write fail with an error instead
    // of killing the test process.
    auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_limit;
    // 64 bytes is far less than the 18-line default text, so the write fails part-way.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto result = config::save(Config{});
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    std::signal(SIGXFSZ, saved_handler);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "File too large");
    // The old bytes are intact, and no other entry exists in the folder after the failure.
    EXPECT_EQ(read_file(file()), before);
    EXPECT_EQ(folder_entries(folder()), std::vector<std::string>{"desktop.json"});
    EXPECT_EQ(config::load(), old);
}

TEST_F(Saving, ReplacesTheFileWhole) {
    ASSERT_TRUE(config::save(full_config()).ok());
    ASSERT_TRUE(config::save(Config{}).ok());
    EXPECT_EQ(config::load(), Config{});
    // to_text produces exactly the text that save writes.
    EXPECT_EQ(read_file(file()), config::to_text(Config{}));
}

}  // namespace

namespace {

// Reuses Saving's temporary home and path helpers.
class Updating : public Saving {
protected:
    static corvane::Status wait(config::Saving saving) {
        return corvane::runtime::block_on(config::saved(std::move(saving)));
    }

    corvane::AppState state{Config{}};
};

TEST_F(Updating, SavesTheChange) {
    // A change lambda returning void counts as a change, so the result is saved.
    auto saved = wait(config::update(state, [](Config& c) { c.open_links = true; }));
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_TRUE(state.config.copy().open_links);
    EXPECT_TRUE(config::load().open_links);
}

TEST_F(Updating, AChangeThatChangesNothingWritesNothing) {
    // A lambda returning false reports that nothing changed, so nothing is written; returning true
    // writes the file even though no field changed.
    ASSERT_TRUE(wait(config::update(state, [](Config&) { return false; })).ok());
    EXPECT_FALSE(fs::exists(file()));
    ASSERT_TRUE(wait(config::update(state, [](Config&) { return true; })).ok());
    EXPECT_TRUE(fs::exists(file()));
}

// The same for every caller: the error comes back, the change stays in memory, and the
// next save that works writes it.
TEST_F(Updating, AFailedSaveKeepsTheChangeInMemoryUntilTheNextSave) {
    // A directory at the file's path makes every save fail until it is removed.
    fs::create_directories(file());
    auto saved = wait(config::update(state, [](Config& c) { c.notify_cursor = "kept"; }));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Is a directory");
    EXPECT_EQ(state.config.copy().notify_cursor, "kept");
    fs::remove(file());
    // This save succeeds, and it writes the earlier change along with the new one.
    ASSERT_TRUE(wait(config::update(state, [](Config& c) { c.open_links = true; })).ok());
    EXPECT_EQ(config::load().notify_cursor, "kept");
}

}  // namespace

// The reading rules of "desktop.json", one file per row: each file is written where the
// program keeps it and read back with config::load.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "config/config.hpp"
#include "support/temp_home.hpp"

namespace config = corvane::config;
using corvane::CommandMode;
using corvane::Config;
using corvane::FilterMode;
using corvane::SeenApp;

namespace {

// Reads in binary, so the comparison sees every byte, including a byte order mark or invalid
// UTF-8.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the text byte for byte, with no newline added at the end.
void write_file(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Starts from a default Config and applies one change, so each accepted case lists only the fields
// that differ from the defaults.
Config with(std::function<void(Config&)> change) {
    Config c;
    change(c);
    return c;
}

// name becomes the test's name and is all PrintTo shows for the case.
struct FileCase {
    const char* name;
    std::string text;
    Config expected;  // the defaults for a malformed file
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// Every malformed file carries a token, so the discarded result (signed out) shows.
const Config defaults;

// Each parameter gets its own TempHome, so every case writes into a fresh config folder.
class ReadingRules : public testing::TestWithParam<FileCase> {
protected:
    corvane::test::TempHome home;
};

TEST_P(ReadingRules, File) {
    const auto& c = GetParam();
    const auto path = config::config_path();
    write_file(path, c.text);
    // Compares the to_json text of both Configs, so a mismatch shows up as a difference between
    // two strings.
    EXPECT_EQ(config::to_json(config::load()), config::to_json(c.expected));
    // load never repairs or rewrites a file it rejects, and never rewrites one it accepts.
    EXPECT_EQ(read_file(path), c.text) << "reading never changes the file";
}

// One bad value anywhere discards the whole file. The cases include a byte order mark, a trailing
// comma, a duplicate key, text after the value and a wrongly typed field, and each yields the
// defaults rather than a Config with the readable fields kept. In unknown_member, keys are matched
// case-sensitively, so "Access_Token" is skipped like any unknown key, whatever its value. The
// test name lambda requires every FileCase name to be unique and a valid test name.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadingRules,
    testing::Values(
        // Malformed: the whole file is discarded.
        FileCase{"empty", "", defaults}, FileCase{"whitespace", " \n\t\r\n", defaults},
        FileCase{"bom", "\xEF\xBB\xBF{\"access_token\": \"t\"}", defaults},
        FileCase{"trailing_comma", "{\"access_token\": \"t\",}", defaults},
        FileCase{"invalid_utf8_in_value", "{\"access_token\": \"t\", \"save_dir\": \"\xC3(\"}", defaults},
        FileCase{"invalid_utf8_outside", "{\"access_token\": \"t\"}\xFF", defaults},
        FileCase{"number_for_boolean", R"({"access_token": "t", "notifications": 1})", defaults},
        FileCase{"string_for_boolean", R"({"access_token": "t", "open_links": "true"})", defaults},
        FileCase{"number_for_string", R"({"access_token": "t", "save_dir": 5})", defaults},
        FileCase{"string_for_array", R"({"access_token": "t", "media_apps": "vlc"})", defaults},
        FileCase{"non_string_element", R"({"access_token": "t", "approved_commands": ["ls", 1]})", defaults},
        FileCase{"capital_mode_name", R"({"access_token": "t", "run_commands": "Ask"})", defaults},
        FileCase{"unknown_mode_name", R"({"access_token": "t", "media_mode": "some"})", defaults},
        FileCase{"mode_object_with_value", R"({"access_token": "t", "run_commands": {"ask": 1}})", defaults},
        FileCase{"mode_object_two_members", R"({"access_token": "t", "run_commands": {"ask": null, "on": null}})",
                 defaults},
        FileCase{"null_api_url", R"({"access_token": "t", "api_url": null})", defaults},
        FileCase{"duplicate_key", R"({"access_token": "t", "save_dir": "/a", "save_dir": "/b"})", defaults},
        FileCase{"seventeen_values",
                 R"(["u", "t", "r", false, "all", [], [], true, "", "", false, true, [], "off", [], false, 1])",
                 defaults},
        FileCase{"seen_app_without_name", R"({"access_token": "t", "seen_apps": [{"key": "vlc"}]})", defaults},
        FileCase{"seen_app_short_pair", R"({"access_token": "t", "seen_apps": [["vlc"]]})", defaults},
        FileCase{"seen_app_duplicate_member",
                 R"({"access_token": "t", "seen_apps": [{"key": "a", "key": "b", "name": "n"}]})", defaults},
        FileCase{"top_level_string", R"("https://corvane.space/api")", defaults},
        FileCase{"top_level_null", "null", defaults},
        FileCase{"text_after_value", "{\"access_token\": \"t\"} {}", defaults},
        // Accepted.
        FileCase{"ask_object", R"({"run_commands": {"ask": null}, "media_mode": {"deny": null}})", with([](Config& c) {
                     // A mode can also be written as an object with exactly one member, named
                     // after the mode, whose value is null; the mode_object_* cases reject a
                     // non-null value or a second member.
                     c.run_commands = CommandMode::ask;
                     c.media_mode = FilterMode::deny;
                 })},
        FileCase{"positional_array", R"(["https://example.test/api", "a-token", "r-token"])", with([](Config& c) {
                     // A positional array fills fields in declaration order and leaves the rest at
                     // their defaults. sixteen_values fills every field, matching the order of
                     // Config's aggregate initializer, and seventeen_values, one value too many,
                     // is malformed.
                     c.api_url = "https://example.test/api";
                     c.access_token = "a-token";
                     c.refresh_token = "r-token";
                 })},
        FileCase{
            "sixteen_values",
            R"(["u", "t", "r", true, "allow", ["x"], [["k", "n"]], false, "c", "/d", true, false, ["a:b"], "on", ["ls"], true])",
            Config{"u",
                   "t",
                   "r",
                   true,
                   FilterMode::allow,
                   {"x"},
                   {{"k", "n"}},
                   false,
                   "c",
                   "/d",
                   true,
                   false,
                   {"a:b"},
                   CommandMode::on,
                   {"ls"},
                   true}},
        FileCase{"seen_apps_pairs_and_objects",
                 R"({"seen_apps": [["spotify", "Spotify"], {"name": "VLC", "extra": 1, "key": "vlc"}]})",
                 with([](Config& c) {
                     // A seen_apps entry may be a [key, name] pair or an object whose key and name
                     // members come in any order; extra members are ignored, but a missing name, a
                     // short pair or a repeated member rejects the file.
                     c.seen_apps = {{"spotify", "Spotify"}, {"vlc", "VLC"}};
                 })},
        FileCase{"unknown_member", R"({"theme": {"nested": [null, 1]}, "access_token": "t", "Access_Token": 5})",
                 with([](Config& c) { c.access_token = "t"; })},
        FileCase{"empty_object", "{}", defaults}, FileCase{"empty_array", "[]", defaults}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file is not an error: load returns the defaults and creates the folder, but not the
// file.
TEST(Load, MissingFileGivesDefaultsAndCreatesOnlyTheFolder) {
    corvane::test::TempHome home;
    const auto folder = home.config_dir() / "corvane";
    EXPECT_EQ(config::load(), Config{});
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // Masking with perms::all drops the special bits, so only the owner-only mode (0700) is
    // compared.
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_FALSE(std::filesystem::exists(folder / "desktop.json"));
}

// A directory where the file belongs is read like a missing file: defaults, with no error.
TEST(Load, DirectoryInPlaceOfTheFileGivesDefaults) {
    corvane::test::TempHome home;
    std::filesystem::create_directories(config::config_path());
    EXPECT_EQ(config::load(), Config{});
}

TEST(ConfigPath, FollowsXdgConfigHomeWhenAbsolute) {
    corvane::test::TempHome home;
    // The last argument to setenv replaces any existing value. An absolute XDG_CONFIG_HOME is
    // followed; a relative one is ignored, and the path falls back to .config under the home root.
    setenv("XDG_CONFIG_HOME", (home.root() / "xdg").c_str(), 1);
    EXPECT_EQ(config::config_path(), home.root() / "xdg" / "corvane" / "desktop.json");
    setenv("XDG_CONFIG_HOME", "relative/xdg", 1);
    EXPECT_EQ(config::config_path(), home.root() / ".config" / "corvane" / "desktop.json");
}

// An error starts with the key in quotes and a colon, then what was expected and what was found.
// Array elements add their index, as in "seen_apps"[1], and mode errors list every accepted name.
TEST(FromJson, ErrorsNameTheKey) {
    auto doc = [](const char* text) { return corvane::json::parse(text).value(); };
    EXPECT_EQ(config::from_json(doc(R"({"notifications": "yes"})")).error(),
              "\"notifications\": expected a boolean, found a string");
    EXPECT_EQ(config::from_json(doc(R"({"seen_apps": [["a", "b"], {"key": "k"}]})")).error(),
              "\"seen_apps\"[1]: missing key \"name\"");
    EXPECT_EQ(config::from_json(doc(R"({"run_commands": "Ask"})")).error(),
              "\"run_commands\": expected one of \"off\", \"ask\", \"on\", found \"Ask\"");
    // A top-level value of the wrong kind has no key to name, so its error has no prefix.
    EXPECT_EQ(config::from_json(doc("true")).error(), "expected an object or an array, found a boolean");
}

TEST(Modes, NamesRoundTrip) {
    for (auto m : {FilterMode::all, FilterMode::allow, FilterMode::deny}) {
        // name and filter_mode_named must invert each other for every mode.
        EXPECT_EQ(config::filter_mode_named(config::name(m)), m);
    }
    for (auto m : {CommandMode::off, CommandMode::ask, CommandMode::on}) {
        EXPECT_EQ(config::command_mode_named(config::name(m)), m);
    }
    // Lookups by name are case-sensitive: "ON" matches nothing.
    EXPECT_EQ(config::command_mode_named("ON"), std::nullopt);
    // read_command_mode accepts the one-member object form as well as a plain name.
    EXPECT_EQ(config::read_command_mode(corvane::json::Json::parse(R"({"on": null})")).value(), CommandMode::on);
    EXPECT_FALSE(config::read_filter_mode(corvane::json::Json::parse("1")).ok());
}

}  // namespace

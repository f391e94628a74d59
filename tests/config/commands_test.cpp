/*
 * Tests the commands a page uses to read and change settings. get_config hands back the stored
 * Config with both tokens blanked. set_config takes only api_url, scrobble_listenbrainz,
 * open_links and notifications from a page value and keeps every other stored field. Each test
 * runs in its own temporary home, with an AppState built from stored_config. set_config returns a
 * Saving, and saved() waits on it; the tests check the in-memory state, the file read back by
 * load, and the feed's wake flag.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/commands.hpp"
#include "support/temp_home.hpp"

namespace config = corvane::config;
using corvane::AppState;
using corvane::Config;

namespace {

// Sets the tokens, cursor, save folder and app list away from their defaults, so a test can see
// whether set_config overwrote any of them.
Config stored_config() {
    Config c;
    c.api_url = "https://old.test/api";
    c.access_token = "access";
    c.refresh_token = "refresh";
    c.notify_cursor = "cursor";
    c.save_dir = "/keep";
    c.media_apps = {"vlc"};
    return c;
}

// Turns JSON text, as a page would send it, into a Config; keys absent from the text keep Config's
// defaults.
Config page_value(const char* text) {
    auto parsed = corvane::json::parse(text);
    EXPECT_TRUE(parsed.ok());
    auto c = config::from_json(*parsed);
    EXPECT_TRUE(c.ok()) << c.error();
    return c.value();
}

// Blocks the test thread until the save behind a Saving finishes, then returns its Status.
corvane::Status saved(config::Saving saving) { return corvane::runtime::block_on(config::saved(std::move(saving))); }

class ConfigCommands : public testing::Test {
protected:
    corvane::test::TempHome home;
    // Declared after home, so the temporary home is in place before state is built.
    AppState state{stored_config()};
};

TEST_F(ConfigCommands, GetConfigBlanksBothTokens) {
    Config got = config::get_config(state);
    EXPECT_EQ(got.access_token, "");
    EXPECT_EQ(got.refresh_token, "");
    Config expected = stored_config();
    expected.access_token.clear();
    expected.refresh_token.clear();
    EXPECT_EQ(got, expected);
    // get_config blanks a returned copy only; the tokens held in state are untouched.
    EXPECT_EQ(state.config.copy().access_token, "access") << "the stored tokens stay";
}

TEST_F(ConfigCommands, SetConfigTakesOnlyItsFourKeys) {
    // Besides the four keys set_config accepts, the value carries a token, an empty refresh token,
    // a save folder, an app list, a cursor and automations, all of which must be ignored.
    Config wanted = page_value(R"({"api_url": "https://new.test/api/", "access_token": "evil",
        "refresh_token": "", "scrobble_listenbrainz": true, "open_links": true, "notifications": false,
        "save_dir": "/elsewhere", "media_apps": [], "notify_cursor": "", "automations": false})");
    ASSERT_TRUE(saved(config::set_config(state, wanted)).ok());

    Config expected = stored_config();
    // The trailing slash is kept as given.
    expected.api_url = "https://new.test/api/";
    expected.scrobble_listenbrainz = true;
    expected.open_links = true;
    expected.notifications = false;
    EXPECT_EQ(state.config.copy(), expected);
    EXPECT_EQ(config::load(), expected) << "saved";
}

TEST_F(ConfigCommands, MissingKeysTakeDefaults) {
    // Both flags start true, so the test can see set_config reset them to false when the keys are
    // absent.
    state.config.update([&](auto& v) {
        v.scrobble_listenbrainz = true;
        v.open_links = true;
    });
    ASSERT_TRUE(saved(config::set_config(state, page_value(R"({"api_url": "https://x.test/api"})"))).ok());
    Config now = state.config.copy();
    EXPECT_EQ(now.api_url, "https://x.test/api");
    EXPECT_FALSE(now.scrobble_listenbrainz);
    EXPECT_FALSE(now.open_links);
    EXPECT_TRUE(now.notifications);

    // An empty object also resets api_url to default_api().
    ASSERT_TRUE(saved(config::set_config(state, page_value("{}"))).ok());
    EXPECT_EQ(state.config.copy().api_url, config::default_api());
}

TEST_F(ConfigCommands, WakesTheFeedOnlyWhenNotificationsChange) {
    // notifications is already true by default, so this changes nothing and must not wake the
    // feed.
    ASSERT_TRUE(saved(config::set_config(state, page_value(R"({"notifications": true})"))).ok());
    EXPECT_FALSE(state.receiver.wake.pending());

    ASSERT_TRUE(saved(config::set_config(state, page_value(R"({"notifications": false})"))).ok());
    EXPECT_TRUE(state.receiver.wake.pending());
}

TEST_F(ConfigCommands, MistypedValueIsAnArgumentError) {
    // The string "false" where a boolean belongs fails the read, and the error text names the key
    // in quotes.
    auto read = config::from_json(corvane::json::Json::parse(R"({"notifications": "false"})"));
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().find("\"notifications\""), std::string::npos);
}

TEST_F(ConfigCommands, FailedSaveKeepsTheChangeAndReturnsTheSystemsText) {
    // The save then fails with the operating system's text for writing to a directory.
    std::filesystem::create_directories(config::config_path());  // a folder where the file goes
    auto result =
        saved(config::set_config(state, page_value(R"({"api_url": "https://y.test/api", "notifications": false})")));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Is a directory");
    // The change is applied in memory before the save is attempted, so it survives the failure.
    EXPECT_EQ(state.config.copy().api_url, "https://y.test/api");
    EXPECT_FALSE(state.config.copy().notifications);
    EXPECT_TRUE(state.receiver.wake.pending()) << "woken before the save";
}

}  // namespace

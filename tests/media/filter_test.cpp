/*
 * Tests how the media filter chooses and lists players. pick selects a track from sessions by
 * filter mode and app list. remember adds new player keys to the seen list, capped at the newest
 * 40. clean_apps normalizes a typed app list, and known_players merges live, remembered and listed
 * players for the page. The FilterState fixture runs remember_apps, set_media_filter and
 * media_filter against an AppState in a temporary home and checks desktop.json.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "media/filter.hpp"
#include "support/temp_home.hpp"

namespace corvane::media {
namespace {

using media::Session;

// Uses the key as both key and name; the title defaults to the key plus " song", so "b" gives "b
// song".
Session session(std::string key, bool playing, std::string title = "") {
    media::Track t;
    t.title = title.empty() ? key + " song" : title;
    t.playing = playing;
    t.app = key;
    return Session{t, key, key};
}

TEST(Pick, ModeListAndPlayingStates) {
    struct Case {
        const char* what;
        FilterMode mode;
        std::vector<std::string> apps;
        std::vector<Session> sessions;
        std::optional<std::string> picked;  // title
    };
    // Sessions are first narrowed by mode: all ignores the list, allow keeps only listed keys, and
    // deny drops them. Among the rest, the first playing session wins, otherwise the first
    // session. allow with an empty list picks nothing, deny with an empty list acts like all, and
    // keys must match byte for byte.
    const Case cases[] = {
        {"nothing to pick", FilterMode::all, {}, {}, std::nullopt},
        {"all: first playing",
         FilterMode::all,
         {},
         {session("a", false), session("b", true), session("c", true)},
         "b song"},
        {"all: none playing, first", FilterMode::all, {}, {session("a", false), session("b", false)}, "a song"},
        {"all ignores the list", FilterMode::all, {"zzz"}, {session("a", true)}, "a song"},
        {"allow, empty list: none", FilterMode::allow, {}, {session("a", true)}, std::nullopt},
        {"allow: only listed", FilterMode::allow, {"b"}, {session("a", true), session("b", false)}, "b song"},
        {"allow: listed playing wins",
         FilterMode::allow,
         {"a", "c"},
         {session("a", false), session("b", true), session("c", true)},
         "c song"},
        {"allow: exact bytes", FilterMode::allow, {"VLC", "vlc "}, {session("vlc", true)}, std::nullopt},
        {"deny, empty list: like all", FilterMode::deny, {}, {session("a", false), session("b", true)}, "b song"},
        {"deny: listed left out", FilterMode::deny, {"b"}, {session("a", false), session("b", true)}, "a song"},
        {"deny: all listed", FilterMode::deny, {"a", "b"}, {session("a", true), session("b", true)}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto track = media::pick(c.sessions, c.mode, c.apps);
        // Compares titles as optionals, so "nothing picked" and "wrong track" both show up as
        // mismatches.
        EXPECT_EQ(track ? std::optional(track->title) : std::nullopt, c.picked) << c.what;
    }
}

TEST(Remember, AppendsNewKeysOnlyAndKeepsTheNewest40) {
    std::vector<SeenApp> seen{{"vlc", "VLC"}};
    // remember returns false when no key is new, including for an empty session list.
    EXPECT_FALSE(media::remember(seen, {session("vlc", true)}));
    EXPECT_FALSE(media::remember(seen, {}));

    // Two sessions with one key add one entry; the name is the first seen.
    Session a1 = session("spotify", true);
    a1.name = "Spotify";
    Session a2 = session("spotify", false);
    a2.name = "Other";
    // mpv's name is its key because session() uses the key for both.
    EXPECT_TRUE(media::remember(seen, {a1, a2, session("mpv", false)}));
    EXPECT_EQ(seen, (std::vector<SeenApp>{{"vlc", "VLC"}, {"spotify", "Spotify"}, {"mpv", "mpv"}}));

    // A player seen again does not move to the end; the 41st key drops the oldest.
    for (int i = 0; i < 37; ++i) EXPECT_TRUE(media::remember(seen, {session("p" + std::to_string(i), false)}));
    ASSERT_EQ(seen.size(), 40u);
    // Seeing vlc again neither adds it nor moves it.
    EXPECT_FALSE(media::remember(seen, {session("vlc", true)}));
    EXPECT_EQ(seen.front().key, "vlc");
    // The 41st key drops the front entry, vlc, so spotify moves to the front.
    EXPECT_TRUE(media::remember(seen, {session("new", true)}));
    ASSERT_EQ(seen.size(), 40u);
    EXPECT_EQ(seen.front().key, "spotify");
    EXPECT_EQ(seen.back().key, "new");

    // Many new keys at once still leave exactly the newest 40.
    std::vector<Session> burst;
    // 45 new keys at once leave the newest 40: b0 to b4 are dropped, so b5 to b44 remain.
    for (int i = 0; i < 45; ++i) burst.push_back(session("b" + std::to_string(i), false));
    EXPECT_TRUE(media::remember(seen, burst));
    ASSERT_EQ(seen.size(), 40u);
    EXPECT_EQ(seen.front().key, "b5");
    EXPECT_EQ(seen.back().key, "b44");
}

TEST(CleanApps, TrimLowerDropEmptyAndRepeats) {
    // Values are trimmed and lowercased and empty ones dropped. A repeat is removed only when it
    // equals the value kept just before it, so the spotify after vlc stays.
    EXPECT_EQ(media::clean_apps({" Spotify ", "spotify", "", "vlc", "spotify"}),
              (std::vector<std::string>{"spotify", "vlc", "spotify"}));
    // Trimming also strips non-breaking and ideographic spaces, and lowercasing covers Ä, giving
    // ä.
    EXPECT_EQ(media::clean_apps({"\u00a0\tMPV\u3000", "  ", "Ärger"}), (std::vector<std::string>{"mpv", "ärger"}));
    EXPECT_TRUE(media::clean_apps({}).empty());
}

TEST(KnownPlayers, LiveThenRememberedThenListed) {
    const std::vector<LivePlayer> live{{"spotify", "Spotify", true}, {"firefox", "Firefox", false}};
    const std::vector<SeenApp> seen{{"firefox", "Old Firefox"}, {"mpv", "mpv"}};
    const std::vector<std::string> apps{"vlc", "mpv", "obscure"};
    // Live players come first, in live order, then remembered keys not live, then listed keys not
    // yet present. The live name Firefox replaces the remembered Old Firefox. Listed vlc is shown
    // as VLC, while obscure keeps its key as its name.
    const std::vector<MediaAppDto> want{
        {"spotify", "Spotify", true, true}, {"firefox", "Firefox", true, false},  {"mpv", "mpv", false, false},
        {"vlc", "VLC", false, false},       {"obscure", "obscure", false, false},
    };
    EXPECT_EQ(media::known_players(live, seen, apps), want);
}

class FilterState : public ::testing::Test {
protected:
    std::filesystem::path file() const { return home.config_dir() / "corvane" / "desktop.json"; }
    std::string file_text() const {
        std::ifstream in(file());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    test::TempHome home;
    AppState state{Config{}};
};

TEST_F(FilterState, RememberAppsWritesOnlyWhenAKeyIsNew) {
    Session vlc = session("vlc", true);
    vlc.name = "VLC";
    // remember_apps sets live_players to the current sessions and saves only when a seen key is
    // new.
    remember_apps(state, {vlc, session("mpv", false)});
    // flush waits for the pool's pending save before the file is checked.
    state.config_saves.flush();
    EXPECT_EQ(state.live_players.copy(), (std::vector<LivePlayer>{{"vlc", "VLC", true}, {"mpv", "mpv", false}}));
    ASSERT_TRUE(std::filesystem::exists(file()));
    EXPECT_NE(file_text().find("\"key\": \"vlc\""), std::string::npos);

    // Nothing new: the file is not written again.
    std::filesystem::remove(file());
    remember_apps(state, {session("mpv", true)});
    state.config_saves.flush();
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(state.live_players.copy(), (std::vector<LivePlayer>{{"mpv", "mpv", true}}));

    // No players: the live list empties, the remembered ones stay.
    remember_apps(state, {});
    state.config_saves.flush();
    EXPECT_TRUE(state.live_players.copy().empty());
    EXPECT_EQ(state.config.copy().seen_apps.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(file()));

    // spotify is a new key, so a save happens again.
    remember_apps(state, {session("spotify", false)});
    state.config_saves.flush();
    EXPECT_TRUE(std::filesystem::exists(file()));
}

TEST_F(FilterState, RememberAppsKeepsNewKeysWhenTheSaveFails) {
    std::filesystem::create_directories(file());  // a folder where the file goes
    // The save fails, but the new key stays in memory.
    remember_apps(state, {session("vlc", true)});
    EXPECT_EQ(state.config.copy().seen_apps, (std::vector<SeenApp>{{"vlc", "vlc"}}));
}

TEST_F(FilterState, SetMediaFilterCleansAndSaves) {
    // The list is cleaned by clean_apps' rules before it is stored.
    ASSERT_TRUE(runtime::block_on(config::saved(set_media_filter(state, FilterMode::allow,
                                                                 {" Spotify ", "spotify", "", "vlc", "spotify"})))
                    .ok());
    const Config c = state.config.copy();
    EXPECT_EQ(c.media_mode, FilterMode::allow);
    EXPECT_EQ(c.media_apps, (std::vector<std::string>{"spotify", "vlc", "spotify"}));
    EXPECT_NE(file_text().find("\"media_mode\": \"allow\""), std::string::npos);
}

TEST_F(FilterState, SetMediaFilterReportsAFailedSaveAndKeepsTheChange) {
    std::filesystem::create_directories(file());
    Status saved = runtime::block_on(config::saved(set_media_filter(state, FilterMode::deny, {"VLC"})));
    ASSERT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error().empty());
    EXPECT_EQ(state.config.copy().media_mode, FilterMode::deny);
    // "VLC" is stored lowercased even though the save failed.
    EXPECT_EQ(state.config.copy().media_apps, (std::vector<std::string>{"vlc"}));
}

TEST_F(FilterState, MediaFilterReplyAsThePageSeesIt) {
    state.config.update([&](auto& v) {
        v.media_apps = {"vlc"};
        v.seen_apps = {{"spotify", "Spotify (old)"}, {"mpv", "mpv"}};
    });
    Session spotify = session("spotify", true);
    spotify.name = "Spotify";
    // spotify is live under a newer name than the remembered one.
    state.live_players.update([&](auto& v) { v = media::live_players({spotify}); });

    const MediaFilterDto reply = media_filter(state);
    // mode is written by name and apps as stored. known follows known_players: live spotify with
    // its live name, then remembered mpv, then listed vlc.
    EXPECT_EQ(json::compact(to_json(reply)), R"({"mode":"all","apps":["vlc"],"known":[)"
                                             R"({"key":"spotify","name":"Spotify","live":true,"playing":true},)"
                                             R"({"key":"mpv","name":"mpv","live":false,"playing":false},)"
                                             R"({"key":"vlc","name":"VLC","live":false,"playing":false}]})");
}

TEST_F(FilterState, NothingRunningListsTheFilterKeys) {
    state.config.update([&](auto& v) { v.media_apps = {"vlc"}; });
    // With nothing live or remembered, known lists only the filter's own keys.
    EXPECT_EQ(media_filter(state).known, (std::vector<MediaAppDto>{{"vlc", "VLC", false, false}}));
}

}  // namespace
}  // namespace corvane::media

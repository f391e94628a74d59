#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "media/players.hpp"
#include "support/fake_mpris.hpp"
#include "support/session_bus.hpp"

namespace corvane::media {
namespace {

using test::FakeMpris;
using test::FakeTrack;
using namespace std::chrono_literals;

TEST(AppKey, StripsPrefixInstanceAndCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"org.mpris.MediaPlayer2.vlc", "vlc"},
        {"org.mpris.MediaPlayer2.VLC", "vlc"},
        {"org.mpris.MediaPlayer2.Spotify.instance42", "spotify"},
        {"org.mpris.MediaPlayer2.chromium.instance1234", "chromium"},
        {"org.mpris.MediaPlayer2.org.mpris.MediaPlayer2.mpv", "mpv"},
        {"org.mpris.MediaPlayer2.firefox.instance_1_84", "firefox"},
        {"org.mpris.MediaPlayer2.net.imput.helium", "net.imput.helium"},
        {"org.mpris.MediaPlayer2.", ""},
    };
    for (const auto& [bus_name, key] : cases) EXPECT_EQ(app_key(bus_name), key) << bus_name;
}

TEST(PrettyName, TableThenIdentityThenKey) {
    struct Case {
        const char* key;
        const char* identity;
        const char* name;
    };
    const Case cases[] = {
        {"vlc", "VLC media player", "VLC"},
        {"mpv", "", "mpv"},
        {"edge", "x", "Edge"},
        {"msedge", "x", "Edge"},
        {"brave", "x", "Brave"},
        {"brave-browser", "x", "Brave"},
        {"opera", "x", "Opera"},
        {"music", "x", "Apple Music"},
        {"itunes", "x", "Apple Music"},
        {"applemusic", "x", "Apple Music"},
        {"tidal", "x", "TIDAL"},
        {"cider", "x", "Cider"},
        {"chrome", "x", "Chrome"},
        {"chromium", "Chromium", "Chrome"},
        {"google-chrome", "x", "Chrome"},
        {"helium", "x", "Helium"},
        {"net.imput.helium", "x", "Helium"},
        {"deezer", "x", "Deezer"},
        {"spotify", "Spotify Premium", "Spotify"},
        {"firefox", "Mozilla Firefox", "Firefox"},
        {"308046b0af4a39cb", "x", "Firefox"},
        {"vivaldi", "x", "Vivaldi"},
        {"discord", "x", "Discord"},
        {"zunemusic", "x", "Media Player"},
        {"microsoft.zunemusic", "x", "Media Player"},
        {"youtubemusic", "x", "YouTube Music"},
        {"youtube-music", "x", "YouTube Music"},
        // Exact matches only; then the identity, then the key.
        {"chrome-beta", "Chrome Beta", "Chrome Beta"},
        {"VLC", "", "VLC"},
        {"Spotify", "spotify app", "spotify app"},
        {"strawberry", "Strawberry", "Strawberry"},
        {"obscure", "", "obscure"},
        {"", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pretty_name(c.key, c.identity), c.name) << c.key;
}

class Players : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bus_ = std::make_unique<test::SessionBus>(); }
    static void TearDownTestSuite() { bus_.reset(); }
    static std::unique_ptr<test::SessionBus> bus_;

    std::vector<Session> read_now() { return runtime::block_on(reader.sessions()); }

    // Reads round after round until `done` holds of a round's sessions (for at most 5 s),
    // for what the bus tells in its own time; returns the last round's.
    template <class Done, class Read>
    static std::vector<Session> until(Done done, Read read) {
        std::vector<Session> sessions;
        for (int i = 0; i < 250; ++i) {
            sessions = read();
            if (done(sessions)) break;
            std::this_thread::sleep_for(20ms);
        }
        return sessions;
    }
    template <class Done>
    std::vector<Session> read_until(Done done) {
        return until(done, [this] { return read_now(); });
    }

    // A position read on an earlier round comes moved on by the time since (at most a
    // second) while the player plays.
    static void expect_position(std::optional<std::int64_t> got, std::int64_t want) {
        ASSERT_TRUE(got.has_value());
        EXPECT_GE(*got, want);
        EXPECT_LE(*got, want + 1000);
    }

    // Reads sent without waiting reach the player in their own time.
    static void wait_for_reads(const FakeMpris& player, int count) {
        for (int i = 0; i < 250 && player.reads() < count; ++i) std::this_thread::sleep_for(20ms);
    }

    // Short calls keep the hung-player test quick; the reading rules are the same.
    SessionReader reader{{.call_timeout = 200ms}};
};
std::unique_ptr<test::SessionBus> Players::bus_;

const FakeTrack kSong{"Song", {"Artist One", "Artist Two"}, "Album", "https://img.example/cover.jpg", 215'500'999};

TEST_F(Players, ReadsAPlayingTrack) {
    FakeMpris player("vlc", "VLC media player");
    player.play(kSong, 12'345'678);

    auto sessions = read_now();
    ASSERT_EQ(sessions.size(), 1u);
    const Session& s = sessions[0];
    EXPECT_EQ(s.key, "vlc");
    EXPECT_EQ(s.name, "VLC");
    const Track want{"Song", "Artist One", "Album", "https://img.example/cover.jpg", 215'500, 12'345, true, "VLC"};
    EXPECT_EQ(s.track, want);
}

TEST_F(Players, NameAndIdentityFromTheBus) {
    FakeMpris spotify("Spotify.instance42", "Spotify Free");
    FakeMpris beta("chrome-beta", "Chrome Beta");
    FakeMpris anonymous("obscure", "");
    for (auto* p : {&spotify, &beta, &anonymous}) p->play(kSong);

    auto sessions = read_now();
    ASSERT_EQ(sessions.size(), 3u);
    // Ordered by lower-cased bus name: chrome-beta, obscure, spotify.instance42.
    EXPECT_EQ(sessions[0].key, "chrome-beta");
    EXPECT_EQ(sessions[0].name, "Chrome Beta");
    EXPECT_EQ(sessions[1].key, "obscure");
    EXPECT_EQ(sessions[1].name, "obscure");
    EXPECT_EQ(sessions[2].key, "spotify");
    EXPECT_EQ(sessions[2].name, "Spotify");
    EXPECT_EQ(sessions[2].track.app, "Spotify");
}

TEST_F(Players, OrderFollowsLowerCasedBusNames) {
    FakeMpris b("Beta");
    FakeMpris a("alpha");
    FakeMpris c("Charlie");
    for (auto* p : {&a, &b, &c}) p->pause(kSong, 0);
    auto sessions = read_now();
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0].key, "alpha");
    EXPECT_EQ(sessions[1].key, "beta");
    EXPECT_EQ(sessions[2].key, "charlie");
    EXPECT_FALSE(sessions[0].track.playing);
}

TEST_F(Players, PlayersWithNothingToShareAreSkipped) {
    FakeMpris stopped("stopped");
    stopped.set_track(kSong);  // status stays "Stopped"
    FakeMpris untitled("untitled");
    untitled.play(FakeTrack{"", {"A"}, {}, {}, {}});
    FakeMpris no_title("notitle");
    no_title.set("Metadata", FakeMpris::metadata({{"xesam:artist", g_variant_new_strv(nullptr, 0)}}));
    no_title.set_status("Playing");
    FakeMpris proxy("playerctld");
    proxy.play(kSong);
    FakeMpris broken_meta("brokenmeta");
    broken_meta.play(kSong);
    broken_meta.fail("Metadata");
    FakeMpris broken_status("brokenstatus");
    broken_status.play(kSong);
    broken_status.fail("PlaybackStatus");
    FakeMpris odd_status("oddstatus");
    odd_status.play(kSong);
    odd_status.set_status("Buffering");
    FakeMpris meta_not_dict("metastring");
    meta_not_dict.play(kSong);
    meta_not_dict.set("Metadata", g_variant_new_string("Song"));
    FakeMpris no_identity("noidentity");
    no_identity.play(kSong);
    no_identity.fail("Identity");
    FakeMpris good("good");
    good.play(kSong);

    auto sessions = read_now();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].key, "good");
}

TEST_F(Players, PositionThatFailsIsAbsent) {
    FakeMpris player("mpv", "mpv");
    player.play(kSong, 5'000'000);
    player.fail("Position");
    auto sessions = read_now();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].track.position_ms, std::nullopt);
    EXPECT_EQ(sessions[0].track.duration_ms, 215'500);
}

TEST_F(Players, ValueTypesPlayersActuallySend) {
    struct Case {
        const char* what;
        GVariant* length;  // mpris:length as sent; nullptr: left out
        GVariant* artist;  // xesam:artist as sent; nullptr: left out
        GVariant* art;     // mpris:artUrl
        GVariant* album;   // xesam:album
        std::optional<std::int64_t> duration_ms;
        std::optional<std::string> artist_seen;
        std::optional<std::string> art_seen;
        std::optional<std::string> album_seen;
    };
    const char* two[] = {"First", "Second", nullptr};
    const char* none[] = {nullptr};
    Case cases[] = {
        {"x", g_variant_new_int64(1'999'999), g_variant_new_strv(two, -1), nullptr, nullptr, 1'999, "First", {}, {}},
        {"t", g_variant_new_uint64(3'000'000), g_variant_new_string("Solo"), nullptr, nullptr, 3'000, "Solo", {}, {}},
        {"i",
         g_variant_new_int32(250'999),
         g_variant_new_strv(none, -1),
         nullptr,
         g_variant_new_string(""),
         250,
         {},
         {},
         ""},
        {"d",
         g_variant_new_double(1234567.9),
         nullptr,
         g_variant_new_string("file:///home/u/cover.png"),
         nullptr,
         1234,
         {},
         {},
         {}},
        {"negative x",
         g_variant_new_int64(-5),
         nullptr,
         g_variant_new_string("http://a/b.png"),
         nullptr,
         {},
         {},
         "http://a/b.png",
         {}},
        {"string",
         g_variant_new_string("180000000"),
         g_variant_new_int32(7),
         g_variant_new_int32(1),
         g_variant_new_int32(2),
         {},
         {},
         {},
         {}},
        {"boxed twice",
         g_variant_new_variant(g_variant_new_int64(2'000'000)),
         nullptr,
         g_variant_new_string("FILE://x"),
         nullptr,
         2'000,
         {},
         "FILE://x",
         {}},
    };
    FakeMpris player("types");
    player.set_status("Playing");
    player.set_position(0);
    for (auto& c : cases) {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(c.what));
        if (c.length) g_variant_builder_add(&b, "{sv}", "mpris:length", c.length);
        if (c.artist) g_variant_builder_add(&b, "{sv}", "xesam:artist", c.artist);
        if (c.art) g_variant_builder_add(&b, "{sv}", "mpris:artUrl", c.art);
        if (c.album) g_variant_builder_add(&b, "{sv}", "xesam:album", c.album);
        player.set("Metadata", g_variant_builder_end(&b));

        // Seen once its signal is in.
        auto sessions = read_until([&c](const auto& s) { return s.size() == 1 && s[0].track.title == c.what; });
        ASSERT_EQ(sessions.size(), 1u) << c.what;
        const Track& t = sessions[0].track;
        EXPECT_EQ(t.duration_ms, c.duration_ms) << c.what;
        EXPECT_EQ(t.artist, c.artist_seen) << c.what;
        EXPECT_EQ(t.art_url, c.art_seen) << c.what;
        EXPECT_EQ(t.album, c.album_seen) << c.what;
    }

    // Positions follow the same rules.
    const std::pair<GVariant*, std::optional<std::int64_t>> positions[] = {
        {g_variant_new_int64(61'000'500), 61'000},
        {g_variant_new_uint64(1'000), 1},
        {g_variant_new_int32(999), 0},
        {g_variant_new_double(2'500'000.0), 2'500},
        {g_variant_new_double(-1.0), std::nullopt},
        {g_variant_new_string("12"), std::nullopt},
    };
    // Paused, so that a position read on the round before is taken as it was; a new one is
    // seen from the round after its read.
    player.pause(kSong, 0);
    for (const auto& [value, want] : positions) {
        player.set("Position", value);
        auto sessions = read_until([&want](const auto& s) { return s.size() == 1 && s[0].track.position_ms == want; });
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions[0].track.position_ms, want);
    }
}

TEST_F(Players, OneConnectionForEveryRead) {
    FakeMpris player("spotify", "Spotify");
    player.play(kSong);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(read_now().size(), 1u);
    wait_for_reads(player, 4);
    auto readers = player.readers();
    // Its identity and its properties once (with the first position), then its position.
    ASSERT_EQ(readers.size(), 4u);
    for (const auto& r : readers) EXPECT_EQ(r, readers.front());
}

TEST_F(Players, PlayersComeAndGoBetweenTicks) {
    auto first = std::make_unique<FakeMpris>("obscure", "Old Name");
    first->play(kSong);
    auto sessions = read_now();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].name, "Old Name");
    first.reset();
    EXPECT_TRUE(read_until([](const auto& s) { return s.empty(); }).empty());

    // Back under the same name with another identity, and a newcomer beside it.
    FakeMpris again("obscure", "New Name");
    FakeMpris other("another", "Another");
    again.play(kSong);
    other.play(kSong);
    sessions = read_until([](const auto& s) { return s.size() == 2; });
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].name, "Another");
    EXPECT_EQ(sessions[1].name, "New Name");
}

// The players are followed through the bus's signals; these readers never read a player
// whole again on their own, so what they see came from the signals.
class FollowedPlayers : public Players {
protected:
    std::vector<Session> read_picked(std::size_t index) {
        const PositionFor pick = [index](const std::vector<Session>&) { return index; };
        return runtime::block_on(followed.sessions(pick));
    }
    // A player that had nothing to share is seen again once its signal is in.
    std::vector<Session> read_picked_until_shown(std::size_t count) {
        return until([count](const auto& s) { return s.size() == count; }, [this] { return read_picked(0); });
    }
    // Reads the first player until `done` holds of its session.
    template <class Done>
    std::vector<Session> read_picked_until(Done done) {
        return until([&done](const auto& s) { return !s.empty() && done(s[0]); }, [this] { return read_picked(0); });
    }
    ReaderTimes reader_times{.call_timeout = 200ms, .full_read_every = 1h};
    SessionReader followed{reader_times};
};

TEST_F(FollowedPlayers, ChangesComeWithPropertiesChanged) {
    FakeMpris player("vlc", "VLC media player");
    player.play(kSong, 1'000'000);
    ASSERT_EQ(read_picked(0).size(), 1u);
    ASSERT_EQ(player.whole_reads(), 1);

    // What a player signals is seen from the round after its signal is in.
    player.play(FakeTrack{"Next Song", {"Someone"}, {}, {}, 100'000'000}, 2'000'000);
    auto sessions = read_picked_until([](const Session& s) { return s.track.title == "Next Song"; });
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].track.title, "Next Song");
    EXPECT_EQ(sessions[0].track.artist, "Someone");
    EXPECT_EQ(sessions[0].track.duration_ms, 100'000);
    expect_position(sessions[0].track.position_ms, 2'000);
    EXPECT_TRUE(sessions[0].track.playing);

    player.set_status("Paused");
    sessions = read_picked_until([](const Session& s) { return !s.track.playing; });
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_FALSE(sessions[0].track.playing);
    player.set_status("Stopped");
    EXPECT_TRUE(until([](const auto& s) { return s.empty(); }, [this] { return read_picked(0); }).empty());
    player.set_status("Playing");
    ASSERT_EQ(read_picked_until_shown(1).size(), 1u);
    // The signals told it all: the player was never read whole again.
    EXPECT_EQ(player.whole_reads(), 1);
}

TEST_F(FollowedPlayers, OnlyThePickedPlayersPositionIsRead) {
    FakeMpris first("alpha");
    FakeMpris second("beta");
    first.play(kSong, 1'000'000);
    second.play(kSong, 7'000'000);
    ASSERT_EQ(read_picked(1).size(), 2u);
    const int first_reads = first.reads(), second_reads = second.reads();
    for (int i = 0; i < 3; ++i) {
        auto sessions = read_picked(1);
        ASSERT_EQ(sessions.size(), 2u);
        EXPECT_EQ(sessions[0].track.position_ms, std::nullopt);
        expect_position(sessions[1].track.position_ms, 7'000);
    }
    // At most one read a round, each sent for the round after it. An answer that comes in
    // only once the next round has begun counts as that round's own read, and that round
    // sends none; the round after it sends again, so a slow bus costs at most every other
    // read, never two in a row.
    wait_for_reads(second, second_reads + 3);
    EXPECT_EQ(first.reads(), first_reads);
    EXPECT_GE(second.reads(), second_reads + 2);
    EXPECT_LE(second.reads(), second_reads + 3);
}

// A steady round takes the position read on the round before and waits for no answer:
// with the player's position reads hung, it still has one, moved on by the time since.
// Once that read is too old, the round waits for a read of its own (here in vain).
TEST_F(FollowedPlayers, ASteadyRoundWaitsForNoAnswer) {
    reader_times.position_kept = 600ms;
    SessionReader reader(reader_times);
    const PositionFor pick = [](const std::vector<Session>&) { return 0; };
    FakeMpris player("vlc");
    player.play(kSong, 1'000'000);
    ASSERT_EQ(runtime::block_on(reader.sessions(pick)).size(), 1u);
    player.hang("Position");
    const auto hung_at = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        auto sessions = runtime::block_on(reader.sessions(pick));
        if (std::chrono::steady_clock::now() - hung_at >= 500ms) GTEST_SKIP() << "too slow here to tell";
        ASSERT_EQ(sessions.size(), 1u);
        expect_position(sessions[0].track.position_ms, 1'000);
    }
    std::this_thread::sleep_for(700ms);
    auto sessions = runtime::block_on(reader.sessions(pick));
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].track.position_ms, std::nullopt);
}

TEST_F(FollowedPlayers, ASeekShowsOnceItsSignalIsIn) {
    FakeMpris player("mpv", "mpv");
    player.pause(kSong, 5'000'000);
    ASSERT_EQ(read_picked(0).at(0).track.position_ms, 5'000);
    // Rounds that take the last read, as a steady round does.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(read_picked(0).at(0).track.position_ms, 5'000);
    player.seek(100'000'000);
    auto sessions = read_picked_until([](const Session& s) { return s.track.position_ms != 5'000; });
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].track.position_ms, 100'000);
}

TEST_F(FollowedPlayers, PropertiesNamedWithoutValuesAreReadAgain) {
    FakeMpris player("vlc");
    player.signals(FakeMpris::Signals::invalidations);
    player.play(kSong);
    ASSERT_EQ(read_picked(0).size(), 1u);
    player.set_track(FakeTrack{"Renamed", {}, {}, {}, {}});
    auto sessions = until([](const auto& s) { return !s.empty() && s[0].track.title == "Renamed"; },
                          [this] { return read_picked(0); });
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].track.title, "Renamed");
}

TEST_F(FollowedPlayers, APlayerThatSignalsNothingIsCaughtByTheFullRead) {
    FakeMpris quiet("quiet");
    quiet.signals(FakeMpris::Signals::none);
    quiet.play(kSong);
    FakeMpris loud("loud");
    loud.play(kSong);
    ASSERT_EQ(read_picked(0).size(), 2u);

    quiet.set_track(FakeTrack{"Quiet Change", {}, {}, {}, {}});
    loud.set_track(FakeTrack{"Loud Change", {}, {}, {}, {}});
    auto sessions = until([](const auto& s) { return s.size() == 2 && s[0].track.title == "Loud Change"; },
                          [this] { return read_picked(0); });
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].track.title, "Loud Change");
    EXPECT_EQ(sessions[1].track.title, "Song");  // said nothing, so not known yet

    // A reader that reads every player whole every 200 ms sees it.
    reader_times.full_read_every = 200ms;
    SessionReader checking(reader_times);
    ASSERT_EQ(runtime::block_on(checking.sessions()).at(1).track.title, "Quiet Change");
    quiet.set_track(FakeTrack{"Second Change", {}, {}, {}, {}});
    sessions = until([](const auto& s) { return s.size() == 2 && s[1].track.title == "Second Change"; },
                     [&checking] { return runtime::block_on(checking.sessions()); });
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[1].track.title, "Second Change");
}

TEST_F(FollowedPlayers, SignalsOfTheWrongShapeChangeNothing) {
    FakeMpris player("vlc");
    player.play(kSong);
    ASSERT_EQ(read_picked(0).size(), 1u);
    player.emit("org.freedesktop.DBus.Properties", "PropertiesChanged", g_variant_new("(s)", "x"));
    player.emit("org.freedesktop.DBus.Properties", "PropertiesChanged",
                g_variant_new_parsed("('org.mpris.MediaPlayer2.Player', {'Metadata': <'not a dictionary'>}, "
                                     "@as [])"));
    player.emit("org.freedesktop.DBus", "NameOwnerChanged",
                g_variant_new("(sss)", player.bus_name().c_str(), player.unique_name().c_str(), ""));
    // The malformed metadata is taken as sent: a player without a dictionary shares nothing.
    EXPECT_TRUE(until([](const auto& s) { return s.empty(); }, [this] { return read_picked(0); }).empty());
    player.set_track(kSong);
    auto sessions = read_picked_until_shown(1);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].track.title, "Song");
}

TEST_F(Players, HungPlayerCostsOneTimeoutNotTheLoop) {
    FakeMpris hung("hung");
    hung.play(kSong);
    hung.hang("Metadata");
    FakeMpris ok("ok");
    ok.play(kSong);

    // Every tick ends on its own time-out, the first (two batches) and those after it.
    for (int tick = 0; tick < 3; ++tick) {
        auto start = std::chrono::steady_clock::now();
        auto sessions = read_now();
        auto took = std::chrono::steady_clock::now() - start;
        ASSERT_EQ(sessions.size(), 1u) << "tick " << tick;
        EXPECT_EQ(sessions[0].key, "ok");
        EXPECT_LT(took, 5s);  // GDBus's own default would be 25 s
    }
}

TEST(PlayersWithoutBus, EmptyEveryTime) {
    const char* old = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string saved = old ? old : "";
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvane-test-bus", TRUE);
    SessionReader reader;
    EXPECT_TRUE(runtime::block_on(reader.sessions()).empty());
    EXPECT_TRUE(runtime::block_on(reader.sessions()).empty());
    if (old) g_setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), TRUE);
    else g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(Players, ReconnectsAfterTheBusWentAway) {
    {
        test::SessionBus other;  // the session bus for a while
        FakeMpris there("first");
        there.play(kSong);
        auto sessions = read_now();
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions[0].key, "first");
    }
    // That bus is gone; the suite's bus is the session bus again.
    FakeMpris here("second");
    here.play(kSong);
    std::vector<Session> sessions;
    for (int i = 0; i < 50 && sessions.empty(); ++i) {
        sessions = read_now();
        if (sessions.empty()) std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].key, "second");
}

}  // namespace
}  // namespace corvane::media

/*
 * Drives a MediaLoop one tick at a time against a fake HTTP service and checks what it sends:
 * lyrics lookups, media state posts, heartbeat pings and token refreshes. The fixture gives every
 * endpoint a default reply and hands the loop a clock that reads the member now. It then builds
 * the loop over a shared AppState that holds both tokens. Each test sets now, calls tick with the
 * sessions the players report, and then reads the recorded requests through sent and posts. Tests
 * that need another reply register it with once before ticking, so that reply is served first.
 */
#include <gtest/gtest.h>

#include "media/filter.hpp"
#include "media/loop.hpp"
#include "support/fake_service.hpp"
#include "support/temp_home.hpp"

namespace corvane::media {
namespace {

using test::FakeService;
using test::Recorded;
using test::Reply;

// Fixed start of the test clock in milliseconds; every expected timestamp below is written
// relative to it.
constexpr std::int64_t T0 = 1'700'000'000'000;

// Every session built here has the same key and source name, so only title, artist, position and
// play state tell ticks apart.
Session playing(std::string title, std::optional<std::string> artist, std::int64_t position_ms,
                bool is_playing = true) {
    // The 200,000 ms duration is why the first lookup asks for duration 200: the loop sends whole
    // seconds.
    Track t{title, artist, "Album", "https://img/cover.jpg", 200'000, position_ms, is_playing, "VLC"};
    return Session{t, "vlc", "VLC"};
}

// The loop with its clock in the test's hand: each step() is one tick at `now`.
class Loop : public ::testing::Test {
protected:
    Loop() {
        svc.on("POST", "/api/state/media", Reply{.status = 204, .content_type = ""});
        svc.on("POST", "/api/device/ping", Reply{.status = 204, .content_type = ""});
        // Default lyrics reply with two synced lines at 1000 and 3000 ms, which posts are expected
        // to carry as the lyrics array.
        svc.on("GET", "/api/get", Reply{.body = R"({"syncedLyrics":"[00:01.00]first\n[00:03.00]second"})"});
        Config c;
        c.api_url = svc.url("/api/");
        c.access_token = "token-1";
        c.refresh_token = "refresh-1";
        state = std::make_shared<AppState>(c);
        LoopTimes settings;
        // The clock reads the fixture's now on every call, so assigning now before tick is the
        // only way time moves for the loop.
        settings.clock = [this] { return now; };
        settings.lyrics_base = svc.url();
        loop = std::make_unique<MediaLoop>(state, settings);
    }

    // Blocks until the step has finished, so every request the tick made is already recorded when
    // the assertions run.
    void tick(std::vector<Session> sessions) { runtime::block_on(loop->step(std::move(sessions))); }

    // Keeps arrival order, so index 0 is the first request to that path.
    std::vector<Recorded> sent(const std::string& path) const {
        std::vector<Recorded> out;
        for (auto& r : svc.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    std::vector<json::Json> posts() const {
        std::vector<json::Json> out;
        // Parses each media post body; value() assumes the loop only ever posts valid JSON.
        for (auto& r : sent("/api/state/media")) out.push_back(json::parse(r.body).value());
        return out;
    }

    test::TempHome home;
    FakeService svc;
    std::shared_ptr<AppState> state;
    std::unique_ptr<MediaLoop> loop;
    std::int64_t now = T0;
};

// Position 10,000 at T0 gives started_at T0 - 10,000 = 1699999990000, and the lyrics arrive parsed
// into t/text pairs.
TEST_F(Loop, FirstTickPostsTheTrackWithLyrics) {
    tick({playing("First Tick", "Band", 10'000)});

    auto lookups = sent("/api/get");
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].param("track_name"), "First Tick");
    EXPECT_EQ(lookups[0].param("duration"), "200");

    auto media = sent("/api/state/media");
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(media[0].header("Content-Type"), "application/json");
    EXPECT_EQ(media[0].body,
              R"({"title":"First Tick","artist":"Band","album":"Album","art_url":"https://img/cover.jpg",)"
              R"("duration_ms":200000,"started_at":1699999990000,"paused_at":null,"current_lyric":null,)"
              R"("lyrics":[{"t":1000,"text":"first"},{"t":3000,"text":"second"}],"source":"desktop"})");
    // The shared state keeps the track as reported, including its raw position.
    EXPECT_EQ(state->now_playing.copy(), playing("First Tick", "Band", 10'000).track);
}

// Ticks every 250 ms while the position advances in step with the clock, so the anchor never moves
// and nothing changes. A resend needs strictly more than 60,000 ms since the last post, so the
// tick at 60,000 stays silent and the one at 60,001 posts an identical body.
TEST_F(Loop, UnchangedStatePostsAgainAfter60001Ms) {
    for (std::int64_t t = 0; t <= 60'000; t += 250) {
        now = T0 + t;
        tick({playing("Steady", "Band", 10'000 + t)});
    }
    EXPECT_EQ(posts().size(), 1u);
    now = T0 + 60'001;
    tick({playing("Steady", "Band", 70'001)});
    ASSERT_EQ(posts().size(), 2u);
    EXPECT_EQ(posts()[1], posts()[0]);
    EXPECT_EQ(sent("/api/get").size(), 1u) << "one lyrics lookup per track";
}

// At +1 s the expected position is 11,000 and the report is 12,000, 1,000 ahead. At +2 s it
// expects 12,000 and gets 10,600, 1,400 behind. Both are within the slack. At +3 s a report of
// 23,000 against 13,000 is a seek, so started_at becomes T0 + 3,000 - 23,000 = T0 - 20,000.
TEST_F(Loop, JitterStaysASeekPostsAtOnce) {
    tick({playing("Seeking", "Band", 10'000)});
    now = T0 + 1'000;
    tick({playing("Seeking", "Band", 12'000)});  // the player reports 1 s ahead
    now = T0 + 2'000;
    tick({playing("Seeking", "Band", 10'600)});  // and then 1.4 s behind
    ASSERT_EQ(posts().size(), 1u);

    now = T0 + 3'000;
    tick({playing("Seeking", "Band", 23'000)});  // a seek of 10 s
    ASSERT_EQ(posts().size(), 2u);
    EXPECT_EQ(posts()[1]["started_at"], T0 - 20'000);
}

// Pausing at +5 s with position 35,000 keeps started_at at T0 - 30,000 and sets paused_at. The
// repeated paused tick at +20 s changes nothing and posts nothing. Resuming at +90 s anchors
// afresh at T0 + 90,000 - 35,000, without a new lyrics lookup.
TEST_F(Loop, PauseAndResume) {
    tick({playing("Pausing", "Band", 30'000)});
    now = T0 + 5'000;
    tick({playing("Pausing", "Band", 35'000, false)});
    now = T0 + 20'000;
    tick({playing("Pausing", "Band", 35'000, false)});
    now = T0 + 90'000;
    tick({playing("Pausing", "Band", 35'000, true)});

    auto p = posts();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[1]["paused_at"], T0 + 5'000);
    EXPECT_EQ(p[1]["started_at"], T0 - 30'000);
    EXPECT_EQ(p[2]["paused_at"], nullptr);
    EXPECT_EQ(p[2]["started_at"], T0 + 90'000 - 35'000);
    EXPECT_EQ(p[2]["lyrics"], p[0]["lyrics"]) << "play and pause keep the lyrics";
    EXPECT_EQ(sent("/api/get").size(), 1u);
}

// Resends go out on the first tick strictly past 60,000 ms since the previous post. That gives 0,
// 60,250 and 120,500; the next would be 180,750, past the loop's end at 180,000.
TEST_F(Loop, PausedForMinutesPostsOncePerMinuteWithTheSamePausedAt) {
    for (std::int64_t t = 0; t <= 180'000; t += 250) {
        now = T0 + t;
        tick({playing("Paused Long", "Band", 42'000, false)});
    }
    auto p = posts();
    ASSERT_EQ(p.size(), 3u);  // at 0, 60250 and 120500 (the tick after each mark)
    for (auto& body : p) EXPECT_EQ(body["paused_at"], T0);
}

// With no sessions only pings go out. 60,000 is not past the minute, so the second ping falls on
// the tick at 61,000, and the next would need 121,001.
TEST_F(Loop, NothingPlayingSendsTheHeartbeatOnceAMinute) {
    for (std::int64_t t = 0; t <= 120'000; t += 1'000) {
        now = T0 + t;
        tick({});
    }
    auto pings = sent("/api/device/ping");
    ASSERT_EQ(pings.size(), 2u);  // at 0 and 61000: the first tick after 60001 ms
    EXPECT_EQ(pings[0].header("Authorization"), "Bearer token-1");
    EXPECT_TRUE(posts().empty());
}

// A media post resets the heartbeat timer as well, so the first ping comes only on the tick
// strictly past 60,000 ms after the post.
TEST_F(Loop, HeartbeatWaitsAMinuteAfterTheLastPost) {
    tick({playing("Then Silence", "Band", 0)});
    now = T0 + 30'000;
    tick({});
    now = T0 + 60'000;
    tick({});
    EXPECT_TRUE(sent("/api/device/ping").empty());
    now = T0 + 60'001;
    tick({});
    EXPECT_EQ(sent("/api/device/ping").size(), 1u);
}

// The once reply answers the first post with 401. The loop then refreshes with the stored refresh
// token, stores token-2 in the config and resends the same body, which the default 204 route
// accepts.
TEST_F(Loop, PostThatDraws401IsSentAgainWithTheNewToken) {
    svc.once("POST", "/api/state/media", Reply{.status = 401});
    svc.on("POST", "/api/device/refresh", Reply{.body = R"({"access_token":"token-2"})"});
    tick({playing("Refreshing", std::nullopt, 0)});

    auto media = sent("/api/state/media");
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(media[0].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(media[1].header("Authorization"), "Bearer token-2");
    EXPECT_EQ(media[1].body, media[0].body);
    ASSERT_EQ(sent("/api/device/refresh").size(), 1u);
    EXPECT_EQ(json::parse(sent("/api/device/refresh")[0].body).value(), json::Json({{"refresh_token", "refresh-1"}}));
    EXPECT_EQ(state->config.copy().access_token, "token-2");
}

// Same retry path for the heartbeat: one 401, one refresh, then the ping is resent with the new
// token.
TEST_F(Loop, HeartbeatThatDraws401IsSentAgainWithTheNewToken) {
    svc.once("POST", "/api/device/ping", Reply{.status = 401});
    svc.on("POST", "/api/device/refresh", Reply{.body = R"({"access_token":"token-2"})"});
    tick({});
    auto pings = sent("/api/device/ping");
    ASSERT_EQ(pings.size(), 2u);
    EXPECT_EQ(pings[1].header("Authorization"), "Bearer token-2");
}

// Every post draws 401 and the refresh fails. The second tick 250 ms later has position 250, so
// nothing changed and the loop neither posts nor refreshes again.
TEST_F(Loop, FailedRefreshLeavesThePostFailedUntilAChange) {
    svc.on("POST", "/api/state/media", Reply{.status = 401});
    svc.on("POST", "/api/device/refresh", Reply{.status = 500});
    tick({playing("Refused", std::nullopt, 0)});
    now = T0 + 250;
    tick({playing("Refused", std::nullopt, 250)});
    EXPECT_EQ(sent("/api/state/media").size(), 1u) << "a failed post counts as sent";
    EXPECT_EQ(sent("/api/device/refresh").size(), 1u);
}

// With the access token cleared, nothing reaches the service: no post, no lookup and no ping, even
// two minutes in. The local state is still updated, with no live players after an empty tick and
// the track back in now_playing.
TEST_F(Loop, SignedOutReadsButSendsNothing) {
    state->config.update([&](auto& v) { v.access_token.clear(); });
    tick({playing("Signed Out", "Band", 0)});
    now = T0 + 120'000;
    tick({});
    EXPECT_EQ(svc.request_count(), 0u);
    EXPECT_EQ(state->live_players.copy().size(), 0u);
    now = T0 + 120'250;
    tick({playing("Signed Out", "Band", 0)});
    EXPECT_EQ(state->now_playing.copy()->title, "Signed Out");
    EXPECT_EQ(svc.request_count(), 0u);
}

// A track without an artist skips the lookup entirely and posts null lyrics.
TEST_F(Loop, TrackWithoutArtistHasNoLyricsAndNoLookup) {
    tick({playing("No Artist", std::nullopt, 0)});
    EXPECT_TRUE(sent("/api/get").empty());
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_EQ(posts()[0]["lyrics"], nullptr);
}

// After the session vanished for a tick, the same title and artist return from position 0. The
// post gets a new started_at equal to now, but the lyrics come from the cache, so there is still
// one lookup.
TEST_F(Loop, TheSameTrackComingBackTakesItsLyricsFromTheCache) {
    tick({playing("Comes Back", "Band", 0)});
    now = T0 + 250;
    tick({});
    // Back from the start five seconds later: a fresh anchor, lyrics from the cache.
    now = T0 + 5'000;
    tick({playing("Comes Back", "Band", 0)});
    EXPECT_EQ(sent("/api/get").size(), 1u);
    ASSERT_EQ(posts().size(), 2u);
    EXPECT_EQ(posts()[1]["lyrics"], posts()[0]["lyrics"]);
    EXPECT_EQ(posts()[1]["started_at"], T0 + 5'000);
}

// Rebuilds the loop with a 200 ms lookup limit so the hanging reply times out instead of blocking
// the tick.
TEST_F(Loop, ALyricsLookupThatTakesTooLongGivesNoLyricsAndIsAskedAgain) {
    using namespace std::chrono_literals;
    svc.once("GET", "/api/get", Reply{.hang = true});
    LoopTimes settings;
    settings.clock = [this] { return now; };
    settings.lyrics_base = svc.url();
    settings.lyrics_limit = 200ms;
    loop = std::make_unique<MediaLoop>(state, settings);

    // The post is not held back by the timed-out lookup; it goes out with null lyrics.
    tick({playing("Slow Lyrics", "Band", 0)});
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_EQ(posts()[0]["lyrics"], nullptr);
    EXPECT_EQ(posts()[0]["title"], "Slow Lyrics");

    // Not cached: when the track comes back, they are asked for again.
    now = T0 + 250;
    tick({});
    now = T0 + 500;
    // The failed lookup was not cached, so the returning track triggers a second request, which
    // now gets the default reply.
    tick({playing("Slow Lyrics", "Band", 0)});
    EXPECT_EQ(sent("/api/get").size(), 2u);
    ASSERT_EQ(posts().size(), 2u);
    EXPECT_EQ(posts()[1]["lyrics"], json::Json::parse(R"([{"t":1000,"text":"first"},{"t":3000,"text":"second"}])"));
}

// Both sessions share the source name and differ only in key, title and play state. With no filter
// set, the first tick posts the track of the session keyed spotify.
TEST_F(Loop, FilterDecidesWhichPlayerCounts) {
    Session spotify = playing("From Spotify", "Band", 0);
    spotify.key = "spotify";
    Session vlc = playing("From VLC", "Band", 0, false);
    tick({spotify, vlc});
    EXPECT_EQ(posts().back()["title"], "From Spotify");
    // The saved configuration has to succeed before the next tick, so that the tick sees the deny
    // rule.
    ASSERT_TRUE(runtime::block_on(config::saved(set_media_filter(*state, FilterMode::deny, {"Spotify"}))).ok());
    now = T0 + 250;
    tick({spotify, vlc});
    // With that player denied, the other session's track becomes the one posted.
    EXPECT_EQ(posts().back()["title"], "From VLC");
}

}  // namespace
}  // namespace corvane::media

/*
 * Runs run_loop end to end, with fake players on a private session bus and a faked HTTP service,
 * racing the loop against a watcher until the posted media state shows what a test waits for. The
 * fixture answers the media-state and ping posts with bare 204s, answers lyrics lookups with one
 * synced line built from the track name, and points the config at the fake. The test follows the
 * post from a paused track to a playing one, then back once VLC is denied, and checks the apps
 * recorded along the way.
 */
#include <gtest/gtest.h>

#include <functional>

#include "media/filter.hpp"
#include "media/loop.hpp"
#include "support/fake_mpris.hpp"
#include "support/fake_service.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"

namespace corvane::media {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using test::FakeMpris;
using test::FakeService;
using test::FakeTrack;
using test::Reply;

// The whole loop as the program runs it: real players on a private bus, the service and
// LRCLIB faked on loopback, the wall clock, a short tick.
class RunLoop : public ::testing::Test {
protected:
    RunLoop() {
        svc.on("POST", "/api/state/media", Reply{.status = 204, .content_type = ""});
        svc.on("POST", "/api/device/ping", Reply{.status = 204, .content_type = ""});
        svc.on("GET", "/api/get", [](const test::Recorded& r) {
            // One line at one second, so a track named X yields lyrics [{"t":1000,"text":X}].
            return Reply{.body = json::compact(json::Json{{"syncedLyrics", "[00:01.00]" + r.param("track_name")}})};
        });
        Config c;
        c.api_url = svc.url("/api");
        c.access_token = "token";
        state = std::make_shared<AppState>(c);
    }

    // The newest post's body, or an empty object.
    json::Json last_post() const {
        json::Json last = json::Json::object();
        // Scans every recorded request, so the newest media-state post wins.
        for (auto& r : svc.requests())
            if (r.path == "/api/state/media") last = json::parse(r.body).value();
        return last;
    }

    // Runs the loop until `done` holds (checked every 10 ms) or 20 s pass.
    bool run_until(std::function<bool()> done) {
        LoopTimes settings;
        settings.period = 20ms;
        settings.lyrics_base = svc.url();
        auto watch = [&]() -> runtime::Task<bool> {
            // 2000 polls of 10 ms give the 20 s limit.
            for (int i = 0; i < 2000; ++i) {
                if (done()) co_return true;
                co_await runtime::sleep(10ms);
            }
            co_return false;
        };
        auto race = [&]() -> runtime::Task<bool> {
            // Whichever side finishes first ends the race and cancels the other. Index 1 of the
            // result holds the watcher's bool.
            auto result = co_await (run_loop(state, settings) || watch());
            co_return std::get<1>(result);
        };
        return runtime::block_on(race());
    }

    test::TempHome home;
    test::SessionBus bus;
    FakeService svc;
    std::shared_ptr<AppState> state;
};

TEST_F(RunLoop, PostsThePlayingTrackWithLyricsAndFollowsTheFilter) {
    FakeMpris spotify("spotify", "Spotify");
    spotify.pause(FakeTrack{"Paused Song", {"Band"}, "Album", {}, 180'000'000}, 5'000'000);
    FakeMpris vlc("vlc", "VLC media player");

    // VLC has no track yet, so the paused Spotify track is what gets posted.
    ASSERT_TRUE(run_until([&] { return last_post().value("title", "") == "Paused Song"; }));
    EXPECT_FALSE(last_post()["paused_at"].is_null());

    vlc.play(FakeTrack{"Playing Song", {"Other Band"}, {}, {}, 200'000'000}, 1'000'000);
    ASSERT_TRUE(run_until([&] { return last_post().value("title", "") == "Playing Song"; }));
    EXPECT_EQ(last_post()["lyrics"], json::Json::parse(R"([{"t":1000,"text":"Playing Song"}])"));
    EXPECT_TRUE(last_post()["paused_at"].is_null());

    // Denying VLC brings the post back to the paused Spotify track.
    ASSERT_TRUE(runtime::block_on(config::saved(set_media_filter(*state, FilterMode::deny, {"VLC"}))).ok());
    ASSERT_TRUE(run_until([&] { return last_post().value("title", "") == "Paused Song"; }));

    auto filter = media_filter(*state);
    ASSERT_EQ(filter.known.size(), 2u);
    // Both apps stay listed after the deny; the two entries differ only in their last field.
    EXPECT_EQ(filter.known[0], (MediaAppDto{"spotify", "Spotify", true, false}));
    EXPECT_EQ(filter.known[1], (MediaAppDto{"vlc", "VLC", true, true}));
    EXPECT_EQ(state->config.copy().seen_apps, (std::vector<SeenApp>{{"spotify", "Spotify"}, {"vlc", "VLC"}}));
}

}  // namespace
}  // namespace corvane::media

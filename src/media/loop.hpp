#pragma once
// The media loop: four times a second it reads the players, picks the track to share,
// keeps its play-time anchor and lyrics, and posts the now-playing state when it changed
// or once a minute; while nothing plays it sends the heartbeat once a minute instead.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "core/app_state.hpp"
#include "media/clock.hpp"
#include "media/lyrics.hpp"
#include "media/payload.hpp"
#include "media/players.hpp"
#include "platform/net/http.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::media {

// The loop's clocks and addresses; tests shorten or replace them.
struct LoopTimes {
    std::chrono::milliseconds period{250};
    // Unchanged state is posted again (and the heartbeat sent) this long after the last
    // send, measured on the wall clock.
    std::int64_t resend_after_ms = 60001;
    std::function<std::int64_t()> clock = now_ms;
    std::string lyrics_base{lyrics_service};
    // A lookup that takes longer gives no lyrics (and is not cached): the post and the
    // heartbeat wait for it.
    std::chrono::milliseconds lyrics_limit{10'000};
    // How often each player is read whole, whatever its signals said.
    ReaderTimes reader{};
};

// POST "/state/media" for the service at `config`'s address; the bearer token is added
// by the request routine that applies the one-refresh rule.
net::Request media_post(const Config& config, const MediaPayload& payload);

// The loop's state and one tick of it.
class MediaLoop {
public:
    MediaLoop(std::shared_ptr<AppState> state, LoopTimes settings = {});

    // One whole tick: reads the players, then steps.
    runtime::Task<void> tick();

    // One tick on sessions read already.
    runtime::Task<void> step(std::vector<Session> sessions);

private:
    runtime::Task<void> step_on(const std::vector<Session>& sessions);
    runtime::Task<void> nothing_playing();
    runtime::Task<void> playing(const Track& track);

    std::shared_ptr<AppState> state_;
    LoopTimes settings_;
    std::unique_ptr<SessionReader> players_;  // made on the first tick
    Anchor anchor_;
    std::optional<Identity> identity_;
    std::optional<Lyrics> lyrics_;
    // Counts the changes of lyrics_, so a tick can tell without comparing them line by line
    // that the lyrics are still those of the last payload.
    std::uint64_t lyrics_serial_ = 0;
    std::uint64_t posted_lyrics_serial_ = 0;
    std::optional<MediaPayload> last_payload_;
    std::int64_t last_sent_ = 0;
    std::vector<Session> sessions_;  // kept from tick to tick, so a steady tick allocates little
};

// Runs for the life of the program.
runtime::Task<void> run_loop(std::shared_ptr<AppState> state, LoopTimes settings = {});

}  // namespace corvane::media

#include "media/loop.hpp"

#include <variant>

#include "auth/auth.hpp"
#include "core/endpoints.hpp"
#include "media/filter.hpp"
#include "platform/log.hpp"
#include "service/client.hpp"

namespace corvane::media {

using namespace asio::experimental::awaitable_operators;

net::Request media_post(const Config& config, const MediaPayload& payload) {
    // No time-out of its own: the client's stall guard ends a post that stops moving.
    net::Request request = service::client().request("POST", service::url(config, endpoints::state_media));
    request.headers = {{"Content-Type", "application/json"}};
    request.body = json::compact(to_json(payload));
    return request;
}

MediaLoop::MediaLoop(std::shared_ptr<AppState> state, LoopTimes settings)
    : state_(std::move(state)), settings_(std::move(settings)) {}

runtime::Task<void> MediaLoop::step(std::vector<Session> sessions) { co_await step_on(sessions); }

// Only what the pick needs is read under the configuration lock; the configuration is
// copied whole when something is sent.
runtime::Task<void> MediaLoop::step_on(const std::vector<Session>& sessions) {
    remember_apps(*state_, sessions);
    bool signed_in = false;
    auto track = state_->config.with([&](const Config& config) {
        signed_in = !config.access_token.empty();
        return pick(sessions, config.media_mode, config.media_apps);
    });
    state_->now_playing.update([&](std::optional<Track>& shown) {
        if (shown != track) shown = track;
    });
    if (!signed_in) co_return;  // signed out: read, but send nothing
    if (track) co_await playing(*track);
    else co_await nothing_playing();
}

runtime::Task<void> MediaLoop::nothing_playing() {
    anchor_ = {};
    identity_.reset();
    if (lyrics_) {
        lyrics_.reset();
        ++lyrics_serial_;
    }
    const std::int64_t now = settings_.clock();
    if (now - last_sent_ < settings_.resend_after_ms) co_return;
    const Config config = state_->config.copy();
    if (co_await auth::ping(config) == 401) {
        if (auto renewed = co_await auth::refresh_access(*state_, config)) co_await auth::ping(*renewed);
    }
    last_sent_ = now;
}

runtime::Task<void> MediaLoop::playing(const Track& track) {
    const std::int64_t now = settings_.clock();
    switch (compare(identity_, track)) {
        case Change::new_track:
            identity_ = Identity{track.title, track.artist, track.playing};
            anchor_ = {};
            lyrics_.reset();
            ++lyrics_serial_;
            if (track.artist) {
                const std::int64_t seconds = track.duration_ms.value_or(0) / 1000;
                auto found = co_await (fetch_lyrics(*track.artist, track.title, track.album.value_or(""), seconds,
                                                    settings_.lyrics_base) ||
                                       runtime::sleep(settings_.lyrics_limit));
                if (found.index() == 0) lyrics_ = std::move(std::get<0>(found));
                ++lyrics_serial_;
            }
            break;
        case Change::playing:
            identity_->playing = track.playing;
            break;
        case Change::none:
            break;
    }
    update_anchor(anchor_, track.playing, track.position_ms, now);
    const bool due = now - last_sent_ >= settings_.resend_after_ms;
    // The usual tick: the same lyrics as the last payload and nothing else that counts.
    if (!due && last_payload_ && lyrics_serial_ == posted_lyrics_serial_ &&
        !payload_changed(track, anchor_, *last_payload_)) {
        co_return;
    }
    MediaPayload payload = build_payload(track, anchor_, lyrics_);
    if (!due && !payload_changed(payload, last_payload_)) co_return;

    // A failed post counts as sent: the next one comes with a change or after a minute.
    const service::BuildRequest post = [&payload](const Config& c) { return media_post(c, payload); };
    co_await service::authed(*state_, post);
    last_payload_ = std::move(payload);
    posted_lyrics_serial_ = lyrics_serial_;
    last_sent_ = now;
}

runtime::Task<void> MediaLoop::tick() {
    if (!players_) players_ = std::make_unique<SessionReader>(settings_.reader);
    // Only the track this tick picks needs its position read now.
    const PositionFor position_for = [this](const std::vector<Session>& sessions) {
        return state_->config.with(
            [&](const Config& config) { return pick_index(sessions, config.media_mode, config.media_apps); });
    };
    co_await players_->sessions(sessions_, position_for);
    co_await step_on(sessions_);
}

runtime::Task<void> run_loop(std::shared_ptr<AppState> state, LoopTimes settings) {
    const auto period = settings.period;
    MediaLoop loop(state, std::move(settings));
    runtime::Interval tick(period);
    for (;;) {
        co_await tick.tick();
        std::optional<std::string> failure;
        try {
            co_await loop.tick();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (failure) {
            // Cancelled (only tests do that): stop. Anything else: note it and go on.
            auto state_of_task = co_await asio::this_coro::cancellation_state;
            if (state_of_task.cancelled() != asio::cancellation_type::none) co_return;
            log::error("media", "{}", *failure);
        }
    }
}

}  // namespace corvane::media

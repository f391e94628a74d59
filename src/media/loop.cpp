#include "media/loop.hpp"

#include <variant>

#include "auth/auth.hpp"
#include "core/endpoints.hpp"
#include "media/filter.hpp"
#include "platform/log.hpp"

namespace corvane::media {

net::Request media_post(const Config& config, const MediaPayload& payload) {
    // No time-out of its own: the client's stall guard ends a post that stops moving.
    net::Request request;
    request.method = "POST";
    request.url = endpoints::url(config.api_url, endpoints::state_media);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = json::compact(to_json(payload));
    return request;
}

MediaLoop::MediaLoop(std::shared_ptr<AppState> state, LoopTimes settings)
    : state_(std::move(state)), settings_(std::move(settings)) {}

runtime::Task<void> MediaLoop::step(std::vector<Session> sessions) {
    const Config config = state_->config.copy();
    co_await step(std::move(sessions), config);
}

runtime::Task<void> MediaLoop::step(std::vector<Session> sessions, const Config& config) {
    remember_apps(*state_, sessions);
    auto track = pick(sessions, config.media_mode, config.media_apps);
    state_->now_playing.set(track);
    if (config.access_token.empty()) co_return;  // signed out: read, but send nothing
    if (track) co_await playing(config, *track);
    else co_await nothing_playing(config);
}

runtime::Task<void> MediaLoop::nothing_playing(const Config& config) {
    anchor_ = {};
    identity_.reset();
    lyrics_.reset();
    const std::int64_t now = settings_.clock();
    if (now - last_sent_ < settings_.resend_after_ms) co_return;
    if (co_await auth::ping(config) == 401) {
        if (auto renewed = co_await auth::refresh_access(*state_, config)) co_await auth::ping(*renewed);
    }
    last_sent_ = now;
}

runtime::Task<void> MediaLoop::playing(const Config& config, const Track& track) {
    const std::int64_t now = settings_.clock();
    switch (compare(identity_, track)) {
        case Change::new_track:
            identity_ = Identity{track.title, track.artist, track.playing};
            anchor_ = {};
            lyrics_.reset();
            if (track.artist) {
                const std::int64_t seconds = track.duration_ms.value_or(0) / 1000;
                auto found = co_await (lyrics::fetch(*track.artist, track.title, track.album.value_or(""), seconds,
                                                     settings_.lyrics_base) ||
                                       runtime::sleep(settings_.lyrics_limit));
                if (found.index() == 0) lyrics_ = std::move(std::get<0>(found));
            }
            break;
        case Change::playing:
            identity_->playing = track.playing;
            break;
        case Change::none:
            break;
    }
    update_anchor(anchor_, track.playing, track.position_ms, now);
    MediaPayload payload = build_payload(track, anchor_, lyrics_);
    if (!payload_changed(payload, last_payload_) && now - last_sent_ < settings_.resend_after_ms) co_return;

    // A failed post counts as sent: the next one comes with a change or after a minute.
    Config used = config;
    const auth::RequestFor post = [&payload](const Config& c) { return media_post(c, payload); };
    co_await auth::send_authed(*state_, used, post);
    last_payload_ = std::move(payload);
    last_sent_ = now;
}

runtime::Task<void> MediaLoop::tick() {
    if (!players_) players_ = std::make_unique<os::SessionReader>(settings_.reader);
    // Only the track this tick picks needs its position read now.
    const Config config = state_->config.copy();
    const os::PositionFor position_for = [&config](const std::vector<Session>& sessions) {
        return pick_index(sessions, config.media_mode, config.media_apps);
    };
    auto sessions = co_await players_->sessions(position_for);
    co_await step(std::move(sessions), config);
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

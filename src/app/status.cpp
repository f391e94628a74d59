/*
 * Gathers the page's status reply from the shared state and turns it and the update state into
 * JSON with a fixed key order. The autostart calls only forward to the shell's Autostart.
 */
#include "app/status.hpp"

#include "platform/json/json.hpp"

namespace corvane::app {
namespace {

using ordered = nlohmann::ordered_json;

// Absent optional fields become JSON null through json::or_null, so all eight keys are always
// present.
ordered track_json(const media::Track& track) {
    ordered j;
    j["title"] = track.title;
    j["artist"] = json::or_null(track.artist);
    j["album"] = json::or_null(track.album);
    j["art_url"] = json::or_null(track.art_url);
    j["duration_ms"] = json::or_null(track.duration_ms);
    j["position_ms"] = json::or_null(track.position_ms);
    j["playing"] = track.playing;
    j["app"] = track.app;
    return j;
}

}  // namespace

ordered to_json(const UpdateStatus& update) {
    ordered j;
    j["state"] = update.state;
    j["version"] = json::or_null(update.version);
    return j;
}

ordered to_json(const StatusDto& status) {
    ordered j;
    j["configured"] = status.configured;
    j["api_url"] = status.api_url;
    // With no track the key is still sent, holding null.
    j["track"] = status.track ? track_json(*status.track) : ordered(nullptr);
    j["version"] = status.version;
    j["update"] = to_json(status.update);
    j["notifications"] = status.notifications;
    return j;
}

StatusDto status(const shell::App& app, const AppState& state, const Updates& updates) {
    // Copied before now_playing is locked, so the config's lock is not taken while that lock is
    // held.
    Config config = state.config.copy();
    StatusDto reply;
    // now_playing stays locked while the update state and the feed word are read, so the
    // reply is one moment's view; no other code takes these locks the other way round.
    state.now_playing.with([&](const std::optional<media::Track>& track) {
        reply.track = track;
        reply.version = app.context().identity.version;
        reply.update = updates.update_status.copy();
        // An empty update state is reported as "idle" with a null version.
        if (reply.update.state.empty()) reply.update = UpdateStatus{"idle", std::nullopt};
        reply.notifications = state.receiver.status();
    });
    // Signed in means a non-empty access token; the refresh token is not checked.
    reply.configured = !config.access_token.empty();
    reply.api_url = config.api_url;
    return reply;
}

Result<bool> get_autostart(const shell::Autostart& autostart) { return autostart.is_enabled(); }

Status set_autostart(const shell::Autostart& autostart, bool enabled) {
    return enabled ? autostart.enable() : autostart.disable();
}

}  // namespace corvane::app

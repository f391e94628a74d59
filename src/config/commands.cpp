/*
 * Serves the page's configuration commands: get_config returns a copy without tokens, and
 * set_config edits the stored Config through config::update.
 */
#include "config/commands.hpp"

namespace corvane::config {

Config get_config(AppState& state) {
    Config copy = state.config.copy();
    copy.access_token.clear();
    copy.refresh_token.clear();
    return copy;
}

config::Saving set_config(AppState& state, const Config& wanted) {
    return config::update(state, [&](Config& stored) {
        stored.api_url = wanted.api_url;
        stored.scrobble_listenbrainz = wanted.scrobble_listenbrainz;
        stored.open_links = wanted.open_links;
        // Comparing first means the feed loop is woken only on a real change. The wake-up fires
        // inside the change, under the config lock.
        if (stored.notifications != wanted.notifications) {
            stored.notifications = wanted.notifications;
            state.receiver.wake.fire();
        }
    });
}

}  // namespace corvane::config

#pragma once
// The page's two commands on the configuration.
#include "config/config.hpp"
#include "core/app_state.hpp"
#include "platform/result.hpp"

namespace corvane::config {

// The whole Config with both tokens blank: the page never needs them.
Config get_config(AppState& state);

// Takes api_url, scrobble_listenbrainz, open_links and notifications from `wanted` (the
// page's object, read by config::from_json) and hands the result to the settings writer;
// the command answers with config::saved() of the result. A change of notifications wakes
// the feed loop at once. On a failed save the change stays in memory.
config::Saving set_config(AppState& state, const Config& wanted);

}  // namespace corvane::config

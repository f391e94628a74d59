#pragma once
// The settings and account tokens kept in "desktop.json". The in-memory Config under
// AppState's lock is the only truth once loaded; every change is saved at once
// (config/config.hpp reads and writes the file; config::update is the one way to change it).
#include <string>
#include <vector>

#include "core/endpoints.hpp"

namespace corvane {

enum class FilterMode { all, allow, deny };
enum class CommandMode { off, ask, on };

struct SeenApp {
    std::string key;
    std::string name;
    bool operator==(const SeenApp&) const = default;
};

// A default-constructed Config holds the defaults of every key.
struct Config {
    std::string api_url{endpoints::default_api};
    std::string access_token;
    std::string refresh_token;
    bool scrobble_listenbrainz = false;
    FilterMode media_mode = FilterMode::all;
    std::vector<std::string> media_apps;
    std::vector<SeenApp> seen_apps;
    bool notifications = true;
    std::string notify_cursor;
    std::string save_dir;
    bool open_links = false;
    bool automations = true;
    std::vector<std::string> automations_off;
    CommandMode run_commands = CommandMode::off;
    std::vector<std::string> approved_commands;
    bool share_clipboard = false;

    bool operator==(const Config&) const = default;
};

}  // namespace corvane

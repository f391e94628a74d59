#pragma once
// The page's status and start-at-login commands.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "core/media/track.hpp"
#include "platform/result.hpp"
#include "platform/shell/autostart.hpp"
#include "platform/shell/shell.hpp"

namespace corvane::app {

// Everything the page's header, account area and footer show, in one reply.
struct StatusDto {
    bool configured = false;
    std::string api_url;
    std::optional<media::Track> track;
    std::string version;
    UpdateStatus update;
    std::string notifications;
};
nlohmann::ordered_json to_json(const StatusDto& status);
nlohmann::ordered_json to_json(const UpdateStatus& update);

StatusDto status(const shell::App& app, const AppState& state, const Updates& updates);

Result<bool> get_autostart(const shell::Autostart& autostart);
Status set_autostart(const shell::Autostart& autostart, bool enabled);

}  // namespace corvane::app

#pragma once
// Where the feed hands on what it does not show itself. The transfers and the
// automations sit above this module, so main registers their entry points at start-up
// and this module never includes them.
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

#include "core/app_state.hpp"

namespace corvane::notify {

struct Routes {
    // "send" items: send::handle (the item is handed over).
    std::function<void(std::shared_ptr<AppState>, nlohmann::json)> send;
    // "action" items: automations::handle (the item is handed over).
    std::function<void(std::shared_ptr<AppState>, nlohmann::json)> action;
    // "action_cancel" items: automations::cancel (both lent).
    std::function<void(AppState&, const nlohmann::json&)> cancel;
    // After a recovery: starts automations::check_open detached.
    std::function<void(std::shared_ptr<AppState>)> check_open;
    // A "delete": send::forget of the received item with that id.
    std::function<void(const std::string& id)> forget;
};

// Called once by main's setup step, before the feed loop starts.
void set_routes(Routes routes);

// The registered routes. An unset item route drops the item with a note on standard
// error; an unset check_open or forget does nothing.
Routes routes();

}  // namespace corvane::notify

#pragma once
// Where the feed hands on what it does not show itself. The transfers and the
// automations sit above this module: the setup step gives the feed loop their entry
// points when it starts it, and this module never includes them.
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace corvane::notify {

struct Routes {
    // "send" items: the received items' handler (the item is handed over).
    std::function<void(nlohmann::json)> send;
    // "action" items: the automations' intake (the item is handed over).
    std::function<void(nlohmann::json)> action;
    // "action_cancel" items: the automations' cancel (lent).
    std::function<void(const nlohmann::json&)> cancel;
    // After a recovery: the automations' check of the actions still open.
    std::function<void()> check_open;
    // A "delete": forgets the received item with that id.
    std::function<void(const std::string& id)> forget;
};

// The routes with every empty one filled: an item route drops the item with a note in
// the log; check_open and forget do nothing.
Routes with_fallbacks(Routes routes);

}  // namespace corvane::notify

#pragma once
// A notification button. The service's buttons come from the feed ("view", "http",
// "copy", with their JSON fields); buttons the program attaches to its own notifications
// carry a local operation instead and are built with Action::local.
#include <map>
#include <optional>
#include <string>

#include "notify/local.hpp"

namespace corvane::notify {

struct Action {
    std::string action;  // kind: "view", "http" or "copy"
    std::string label;
    std::string url;
    std::string method;  // of an "http" button; empty means POST
    std::map<std::string, std::string> headers;
    std::string body;
    std::string value;   // what a "copy" button copies
    bool clear = false;  // close the notification after the button ran

    // Never read from or written to JSON. When present it runs instead of the kind.
    // (Named `operation` because `local` is the constructor below.)
    std::optional<LocalOperation> operation;

    // A button that runs `op` and then closes its notification.
    static Action local(std::string label, LocalOperation op);

    bool operator==(const Action&) const = default;
};

}  // namespace corvane::notify

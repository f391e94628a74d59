#pragma once
// The desktop notification service: every notification the program shows or closes goes
// through notify::queue, which queues the command for the notification thread.
// That thread owns the only connection to "org.freedesktop.Notifications", shows,
// replaces and closes notifications by a caller-chosen key, and runs buttons and clicks
// (only those the notification server itself reports) through the table of local
// operations it was started with.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "notify/action.hpp"
#include "notify/local.hpp"

namespace corvane::notify {

// What a shown notification does when it is used.
struct Target {
    std::vector<Action> actions;          // buttons in display order; button i is action key "a{i}"
    std::optional<std::string> click;     // link opened by a click on the notification itself
    std::optional<LocalOperation> local;  // run by a click on the notification; wins over `click`

    bool operator==(const Target&) const = default;
};

class LocalOps;

// A command for the notification thread.
struct Cmd {
    struct Show {
        std::string key;  // a later Show with the same key replaces this one; "" is a key too
        std::string title;
        std::string body;  // plain text, never markup
        std::string tags;  // the tags line; empty for none
        Target target;
        std::optional<std::string> icon;     // path of a local image file
        std::optional<std::string> picture;  // path of a local picture file
        std::uint8_t priority = 3;           // 1 lowest .. 5 highest
        bool operator==(const Show&) const = default;
    };
    struct Close {
        std::string key;
        bool operator==(const Close&) const = default;
    };

    std::variant<Show, Close> v;

    Cmd(Show show) : v(std::move(show)) {}
    Cmd(Close close) : v(std::move(close)) {}
};

// Queues one command; never blocks on the server and never fails. Starts the
// notification thread on a Show when none runs (or the last one ended); a Close while
// no thread runs is dropped.
void queue(Cmd cmd);

// Starts the service with the table its buttons' local operations run through
// (notify/buttons); a later start replaces it, for the running thread too. Until then
// such buttons do nothing but say so in the log.
void start_service(std::shared_ptr<const LocalOps> ops);
}  // namespace corvane::notify

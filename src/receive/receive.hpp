#pragma once
// Receiving items from the user's other devices: the feed's "send" entries become
// received items (the list the page shows), clipboard copies, opened links, desktop
// notifications, downloads and rings.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_state.hpp"
#include "core/send/transfers.hpp"
#include "notify/buttons.hpp"
#include "notify/service.hpp"
#include "receive/notes.hpp"
#include "receive/records.hpp"
#include "ring/ring.hpp"

namespace corvane::receive {

using send::Received;

inline constexpr std::size_t kMaxReceived = 20;

// Puts the item at the front of the received list, replacing an entry with its id;
// at most kMaxReceived stay.
void remember(Sends& sends, Received item);

// Removes the entries with this id that are not files (a saved file stays listed).
void forget(Sends& sends, std::string_view id);

// Where received items arrive: the feed's "send" route and "delete" forgetting, and the
// operations of the notifications it shows. A cheap value: copies share the state.
class Inbox {
public:
    Inbox(std::shared_ptr<AppState> state, ring::Ringer ringer)
        : state_(std::move(state)), ringer_(std::move(ringer)) {}

    // The feed's "send" route, also run again by a download's "Retry" button. Works on
    // the calling thread; a file's download runs as a task of its own, and a fresh
    // link's opening on the blocking pool (its "Link from" note follows when the opener
    // fails).
    void handle(nlohmann::json item) const;

    // The feed's "delete": forget(Sends&, id) on this state.
    void forget(const std::string& id) const;

    // The buttons and clicks of the notifications of received items: open a link or a
    // file, show a file in its folder, copy a text, retry a download.
    void register_ops(notify::LocalOps& ops) const;

private:
    std::shared_ptr<AppState> state_;
    ring::Ringer ringer_;
};

}  // namespace corvane::receive

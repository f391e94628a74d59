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
#include "notify/service.hpp"

namespace corvane::send {

inline constexpr std::size_t kMaxReceived = 20;

// What every "send" entry carries, read before its kind is looked at.
struct Incoming {
    std::string id;    // never empty
    std::string kind;  // "" when missing or not a string
    std::int64_t age = 0;
    std::string from;  // the sender's display name
    std::string title;
    std::int64_t time = 0;

    bool operator==(const Incoming&) const = default;
};

// Nothing for an entry without a usable id (a non-empty string or a number). `now` is
// the Unix time used when the entry has no integer "time".
std::optional<Incoming> read_incoming(const nlohmann::json& item, std::int64_t now);

// "your browser", "a script", the sender's name as given, or "another device".
std::string sender_name(const nlohmann::json& item);

// `text` when it has at most n characters, else its first n characters and "…".
std::string clip(std::string_view text, std::size_t n);

// Puts the item at the front of the received list, replacing an entry with its id;
// at most kMaxReceived stay.
void remember(Sends& sends, Received item);

// Removes the entries with this id that are not files (a saved file stays listed).
void forget(Sends& sends, std::string_view id);
// The same through the transfers' context; nothing before it is set. The feed's
// "delete" route.
void forget(const std::string& id);

// The notifications of received items; the key is always the item's id.
notify::Cmd::Show copied_note(const Incoming& in, const std::string& text);
notify::Cmd::Show offered_note(const Incoming& in, const std::string& text);
notify::Cmd::Show link_note(const Incoming& in, const std::string& link);
notify::Cmd::Show text_note(const Incoming& in, const std::string& text);

// The feed's "send" route, also run again by a download's "Retry" button. Works on the
// calling thread; a file's download runs as a task of its own, and a fresh link's
// opening on the blocking pool (its "Link from" note follows when the opener fails).
void handle(std::shared_ptr<AppState> state, nlohmann::json item);

}  // namespace corvane::send

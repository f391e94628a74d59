#pragma once
// The feed's records: the reply of one wait request and the notification event read
// from a feed item, with its buttons (notify/action.hpp) and attachment.
//
// Reading is tolerant: a missing key or JSON null takes the default, a value of the
// wrong type makes the record (and the record around it) unreadable, unknown keys are
// skipped. Each record may also arrive as an array in its key order.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notify/action.hpp"
#include "notify/local.hpp"
#include "platform/result.hpp"

namespace corvane::notify {

struct Attach {
    std::string url{};
    bool image = false;
    bool operator==(const Attach&) const = default;
};

// A feed item read as a notification event.
struct Event {
    nlohmann::json id{};  // null when absent
    std::string event{};
    std::string title{};
    std::string message{};
    std::optional<std::int64_t> priority{};
    std::vector<std::string> tags{};
    std::vector<std::string> emojis{};
    bool markdown = false;
    std::string click{};
    std::string icon{};
    std::optional<Attach> attach{};
    std::vector<Action> actions{};
    std::string sequence_id{};
    nlohmann::json target{};  // null when absent

    bool operator==(const Event&) const = default;
};

// The reply of one wait request: the items, unread, and the cursor to send back.
struct WaitResponse {
    std::vector<nlohmann::json> events;
    nlohmann::json next;  // null when absent
};

// The body must be exactly one JSON object or array (white space around it allowed, no
// byte-order mark, no repeated top-level key). The error text is for nobody's eyes.
Result<WaitResponse> read_wait_response(std::string_view body);

// Reads one feed item; the item is consumed either way.
Result<Event> read_event(nlohmann::json item);

// The text of an id or cursor: a number in its JSON form, a non-empty string as it is;
// nothing for anything else.
std::optional<std::string> id_string(const nlohmann::json& value);

}  // namespace corvane::notify

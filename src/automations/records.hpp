#pragma once
// The automations' records: what the service sends, read without side effects. One
// accepted automation action message, read from the feed item (or from the service's
// list of open actions), and the integer reading that every message field with an id or
// a time goes through; a cancel message's id; the trigger subscriptions; a reply's
// failure text and its Retry-After.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/automations/state.hpp"

namespace corvane::automations {

struct Incoming {
    std::string automation;    // at most 80 characters; "An automation" when unnamed
    std::string type;          // the action kind, as sent
    nlohmann::json params;     // always an object
    std::int64_t id = 0;       // names the action's question, notifications and result
    std::int64_t expires = 0;  // Unix seconds; 0 or less: none
    bool test = false;

    // The action had an expiry and it has passed.
    bool expired() const;
};

// A JSON integer in the signed 64-bit range, or a string holding one (blanks around it
// and one leading sign allowed); anything else gives none.
std::optional<std::int64_t> int_of(const nlohmann::json& value);

// The message as an Incoming, or none when it has no usable "id".
std::optional<Incoming> read_incoming(const nlohmann::json& message);

// The id a cancel message names: the first of "action_id", "action", "target", "id".
std::optional<std::int64_t> cancelled_id(const nlohmann::json& item);

// The subscriptions of a "/automations/device/subscriptions" reply, in its order: known
// trigger types only; "params" as sent, {} when absent.
std::vector<Subscription> read_subscriptions(const nlohmann::json& reply);

// A Retry-After value of whole seconds ("120", "+5"); none for anything else.
std::optional<std::uint64_t> retry_after_seconds(std::string_view value);

// The reply's "error" when it is a non-empty string, else "Corvane answered {status}".
std::string error_text(std::uint16_t status, const nlohmann::json& body);

}  // namespace corvane::automations

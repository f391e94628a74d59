#pragma once
// One accepted automation action message, read from the feed item (or from the
// service's list of open actions), and the integer reading that every message field
// with an id or a time goes through.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace corvane::automations

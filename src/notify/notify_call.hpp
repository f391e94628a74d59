#pragma once
// What the notification thread sends to the server for one Show, worked out without
// D-Bus: the body (escaped when the server reads markup), the action pairs and the
// hints. Also the reading of the server's action keys.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "notify/service.hpp"

namespace corvane::notify {

// What the server said it can do (GetCapabilities).
struct Capabilities {
    bool markup = false;      // "body-markup"
    bool actions = false;     // "actions"
    bool file_links = false;  // "x-kde-urls"

    static Capabilities from(const std::vector<std::string>& names);
};

using HintValue = std::variant<std::uint8_t, bool, std::string, std::vector<std::string>>;

struct NotifyCall {
    std::string body;
    std::vector<std::string> actions;  // pairs of key and label
    std::map<std::string, HintValue> hints;
};

NotifyCall notify_call(const Cmd::Show& show, const Capabilities& caps);

// "&", "<" and ">" as entities, in that order; quotes stay.
std::string escape(std::string_view text);

// 0 low, 1 normal, 2 critical.
std::uint8_t urgency(std::uint8_t priority);

// The button index of an action key "a{i}" ("+" allowed before the digits); nothing
// for any other key.
std::optional<std::uint64_t> button_index(std::string_view action_key);

}  // namespace corvane::notify

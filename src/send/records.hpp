#pragma once
// The service's device list, read with no side effects: the reply read strictly, the
// page's form of a device, and the order the targets are offered in.
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/send/transfers.hpp"
#include "platform/result.hpp"

namespace corvane::send {

// The reply of GET "/transfers/devices": {"devices": [Device...]}, read strictly (a key
// given twice, a value of the wrong type or null, a missing "id", "name", "kind" or
// "devices" make the whole reply unreadable; unknown keys are skipped).
Result<std::vector<Device>> read_devices(std::string_view body);

// The JSON form of a device, keys in the order the page expects.
nlohmann::ordered_json to_json(const Device& device);

// The devices other than this computer, browsers last, online ones first within each
// group, otherwise in the service's order.
std::vector<Device> targets_of(const std::vector<Device>& devices);

// The text when a reply cannot be read.
inline constexpr const char* kUnreadable = "Corvane sent an answer this app doesn't understand.";

}  // namespace corvane::send

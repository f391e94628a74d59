#pragma once
// The user's devices: loading the service's list (read in send/records), keeping it in
// Sends.devices, the device-list loop, and the targets this computer can send to.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "core/send/transfers.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "send/records.hpp"

namespace corvane::send {

// Stores a freshly loaded list; true when it differs from the stored one.
bool store_devices(Sends& sends, const std::vector<Device>& list);

// Loads the list into Sends.devices (calling `changed` when it changed) and clears
// Sends.devices_error; a failure keeps the old list and stores its sentence there. The
// request has no time-out of its own: the HTTP layer's stall guard (`stall_window`
// without a byte) ends a connection that stopped answering.
runtime::Task<Result<std::vector<Device>>> load_devices(AppState& state,
                                                        std::chrono::seconds stall_window = std::chrono::seconds(60),
                                                        std::function<void()> changed = {});

struct DeviceLoopTimes {
    std::chrono::milliseconds period{60'000};
    std::chrono::seconds stall_window{60};
};

// The device-list task: loads while signed in, empties the list while signed out, then
// waits for the period or a Sends.refresh wake-up; `changed` is called whenever the list
// changed. Never ends.
runtime::Task<void> refresh_devices_loop(std::shared_ptr<AppState> state, DeviceLoopTimes times = {},
                                         std::function<void()> changed = {});

// The devices other than this computer, browsers last, online ones first within each
// group, otherwise in the service's order.
std::vector<Device> targets(const Sends& sends);

// The first device with exactly this id, this computer's own included.
std::optional<Device> find_device(const Sends& sends, std::string_view id);

// How success messages name a target: "your browser" for a browser, else its name;
// "your device" for an id the list does not hold.
std::string display_name(const Sends& sends, std::string_view id);
// How ring messages name a target: its name whatever its kind, or "your device".
std::string ring_name(const Sends& sends, std::string_view id);

}  // namespace corvane::send

#pragma once
// Read-only probes of the desktop's state: the battery and the screen lock. Both block
// briefly and keep no state.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvane::automations::os {

struct Battery {
    bool charging = false;
    std::uint8_t level = 0;  // percent, 0..100: the mean of the batteries found
};

// The battery from the kernel's power-supply folder; none when no battery level could be
// read. A battery that is full, or any mains or USB supply that is online, counts as
// charging; batteries of peripherals (scope "Device") are left out.
std::optional<Battery> battery(const std::filesystem::path& supplies = "/sys/class/power_supply");

// Whether the screen is locked, from the first screen-saver service on the session bus
// that answers (1.5 s each); none when none does.
std::optional<bool> screen_locked();

}  // namespace corvane::automations::os

/*
 * Reads the Linux power-supply folders to report a charge level and whether the machine has power.
 * Each supply's type, scope, capacity, status and online attributes are read as short, trimmed
 * text. The level is the mean capacity of the system batteries, and charging means that a battery
 * is full or charging, or that a mains or USB supply is online.
 */
#include <charconv>
#include <string>
#include <system_error>

#include "automations/os/probes.hpp"
#include "platform/fs/files.hpp"
#include "platform/text/text.hpp"

namespace corvane::automations::os {
namespace {

constexpr std::size_t kLongestAttribute = 4096;

std::string attribute(const std::filesystem::path& supply, const char* name) {
    // Attributes are short; anything that is not a small regular file is no attribute.
    auto content = fs::read_small_file(supply / name, kLongestAttribute);
    // A missing, unreadable or oversized file gives the empty string, which matches none of the
    // expected values.
    return content ? std::string(text::trim(*content)) : std::string();
}

// An unsigned 32-bit decimal number: an optional "+", then digits only.
std::optional<std::uint32_t> read_u32(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // from_chars takes no sign, hence the stripped "+"; an empty string, trailing text or a value
    // above 4294967295 gives none.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

}  // namespace

std::optional<Battery> battery(const std::filesystem::path& supplies) {
    std::error_code ec;
    std::filesystem::directory_iterator it(supplies, ec), end;
    if (ec) return std::nullopt;
    std::uint64_t total = 0, count = 0;
    bool battery_charging = false, external_power = false;
    for (; !ec && it != end; it.increment(ec)) {
        const auto& supply = it->path();
        const std::string type = attribute(supply, "type");
        if (type == "Battery") {
            // Scope Device marks a peripheral's battery, such as a mouse's, which is kept out of
            // the machine's level.
            if (attribute(supply, "scope") == "Device") continue;
            if (auto capacity = read_u32(attribute(supply, "capacity"))) {
                // Capacities above 100 are capped; batteries at 80 and 55 give (80 + 55) / 2 = 67
                // by integer division.
                total += std::min<std::uint32_t>(*capacity, 100);
                ++count;
            }
            const std::string status = attribute(supply, "status");
            if (status == "Full" || status == "Charging") battery_charging = true;
        } else if (type == "Mains" || type == "USB" || type == "USB_C") {
            if (attribute(supply, "online") == "1") external_power = true;
        }
    }
    // Without any battery that reports a readable capacity there is no report, even when mains
    // power is online.
    if (count == 0) return std::nullopt;
    return Battery{.charging = battery_charging || external_power, .level = static_cast<std::uint8_t>(total / count)};
}

}  // namespace corvane::automations::os

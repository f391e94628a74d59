#pragma once
// The watcher's decisions for one cycle, without clocks or probes of their own: waking
// from sleep, idle marks and the end of an idle period, the screen lock, and battery level
// crossings and the charger. Each takes the cycle's readings and the state it keeps
// between cycles, and answers the events to report in order.
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "automations/os/probes.hpp"
#include "automations/watch/event.hpp"

namespace corvane::automations::watch {

// The "minutes" of the idle parameters: one whole number or an array of them, negative
// ones and anything else left out.
std::vector<std::uint64_t> minutes(const nlohmann::json& params);
// The marks the watcher uses: minutes from 1 to 240, ascending, each once.
std::vector<std::uint64_t> idle_marks(const nlohmann::json& params);
// The "levels" of the battery parameters: an array's whole numbers from 1 to 99, in order.
std::vector<std::uint8_t> levels(const nlohmann::json& params);

// Whether the machine slept: the wall clock ran more than 120 s ahead of the monotonic
// one (which stands still in suspend) since the previous cycle.
bool woke(std::int64_t wall_s, std::int64_t last_wall_s, std::uint64_t elapsed_s);

struct IdleState {
    std::uint64_t longest = 0;      // the largest sample of the current idle period
    std::set<std::uint64_t> fired;  // marks reported in the current idle period
};

// `idle` is the "idle" subscription's parameters when subscribed; `active` whether
// "active" is subscribed. A missing sample changes nothing.
std::vector<Event> idle_rules(IdleState& state, std::optional<std::uint64_t> sample,
                              const std::optional<nlohmann::json>& idle, bool active, bool initial);

// Called only while "screen" is subscribed and the probe answered. `last` is the state at
// the previous probe (none: unknown).
std::optional<Event> screen_rule(std::optional<bool>& last, bool locked, bool initial);

struct BatteryState {
    std::optional<bool> last_charging;  // none: no reading since the triggers were subscribed
    std::uint8_t last_level = 0;
};

// Whether this cycle reads the battery: on a sync, every 15th cycle, or with no baseline.
bool battery_due(bool initial, std::uint32_t cycle, const BatteryState& state);

// `level` is the "battery_level" subscription's parameters when subscribed; `charging`
// whether "charging" is subscribed (one of them is).
std::vector<Event> battery_rules(BatteryState& state, const os::Battery& reading,
                                 const std::optional<nlohmann::json>& level, bool charging, bool initial);

}  // namespace corvane::automations::watch

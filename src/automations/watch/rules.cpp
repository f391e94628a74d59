/*
 * Holds the watcher's per-cycle rules: it parses idle and battery parameters, then turns each
 * cycle's readings and the state the caller carries between cycles into the events for sleep,
 * idle, screen lock and battery.
 */
#include "automations/watch/rules.hpp"

#include <algorithm>

namespace corvane::automations::watch {
namespace {

using nlohmann::json;

std::optional<std::uint64_t> whole_number(const json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    // Only JSON integers count, so 5.0 and -3 are both left out.
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return std::nullopt;
}

Event charging_event(const os::Battery& b, bool initial) {
    return {"charging", json{{"charging", b.charging}, {"source", b.charging ? "ac" : ""}}, initial};
}

Event level_event(const os::Battery& b, bool initial) {
    return {"battery_level", json{{"charging", b.charging}, {"level", b.level}}, initial};
}

}  // namespace

std::vector<std::uint64_t> minutes(const json& params) {
    std::vector<std::uint64_t> out;
    if (!params.is_object()) return out;
    auto it = params.find("minutes");
    if (it == params.end()) return out;
    // A single number gives a one-element list; any other non-array value gives an empty one.
    if (auto one = whole_number(*it)) return {*one};
    if (it->is_array())
        for (const auto& e : *it)
            if (auto n = whole_number(e)) out.push_back(*n);
    return out;
}

std::vector<std::uint64_t> idle_marks(const json& params) {
    std::vector<std::uint64_t> out = minutes(params);
    // Example: [30, 0, 5, 30, 300] becomes [5, 30].
    std::erase_if(out, [](std::uint64_t m) { return m < 1 || m > 240; });
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<std::uint8_t> levels(const json& params) {
    std::vector<std::uint8_t> out;
    if (!params.is_object()) return out;
    auto it = params.find("levels");
    if (it == params.end() || !it->is_array()) return out;
    for (const auto& e : *it)
        if (auto n = whole_number(e); n && *n >= 1 && *n <= 99) out.push_back(static_cast<std::uint8_t>(*n));
    return out;
}

bool woke(std::int64_t wall_s, std::int64_t last_wall_s, std::uint64_t elapsed_s) {
    // In wide arithmetic, so far-off clocks cannot overflow.
    const __int128 ahead = static_cast<__int128>(wall_s) - (static_cast<__int128>(last_wall_s) + elapsed_s);
    // Example: the wall clock gained 300 s while the monotonic clock gained 10 s, so ahead is 290
    // and counts as a wake.
    return ahead > 120;
}

std::vector<Event> idle_rules(IdleState& state, std::optional<std::uint64_t> sample, const std::optional<json>& idle,
                              bool active, bool initial) {
    std::vector<Event> out;
    if (!sample) return out;
    const std::vector<std::uint64_t> marks = idle ? idle_marks(*idle) : std::vector<std::uint64_t>{};
    // A sample under a minute ends the idle period. When longest reached a minute, "active"
    // reports its whole minutes (450 s gives 7), and the fired marks are reset so they can fire
    // again.
    if (*sample < 60) {
        if (active && state.longest >= 60) out.push_back({"active", json{{"idle_minutes", state.longest / 60}}, false});
        state.longest = 0;
        state.fired.clear();
    } else {
        state.longest = std::max(state.longest, *sample);
    }
    if (!idle) return out;
    // An initial sync reports the current minutes once and records marks already passed as fired,
    // so later cycles do not report them again as crossings.
    if (initial) {
        out.push_back({"idle", json{{"minutes", *sample / 60}}, true});
        for (std::uint64_t m : marks)
            if (*sample >= 60 * m) state.fired.insert(m);
    } else {
        for (std::uint64_t m : marks)
            if (*sample >= 60 * m && state.fired.insert(m).second) out.push_back({"idle", json{{"minutes", m}}, false});
    }
    return out;
}

std::optional<Event> screen_rule(std::optional<bool>& last, bool locked, bool initial) {
    std::optional<Event> out;
    Event e{"screen", json{{"state", locked ? "locked" : "unlocked"}}, initial};
    // With no earlier reading, a non-initial call only records the state, so the first probe never
    // counts as a change.
    if (initial || (last && *last != locked)) out = std::move(e);
    last = locked;
    return out;
}

bool battery_due(bool initial, std::uint32_t cycle, const BatteryState& state) {
    return initial || cycle % 15 == 0 || !state.last_charging;
}

std::vector<Event> battery_rules(BatteryState& state, const os::Battery& reading, const std::optional<json>& level,
                                 bool charging, bool initial) {
    std::vector<Event> out;
    // Without a baseline the reading is reported as the current state, marked initial, rather than
    // as a crossing.
    if (initial || !state.last_charging) {
        if (level) out.push_back(level_event(reading, true));
        if (charging) out.push_back(charging_event(reading, true));
    } else {
        if (level) {
            for (std::uint8_t t : levels(*level)) {
                // Example: for threshold 20, a fall from 22 to 19 crosses it, but a fall from 20
                // to 19 does not, because the last level must lie above. The break makes several
                // thresholds crossed at once give a single event.
                const bool falling = state.last_level > t && reading.level <= t;
                const bool rising = state.last_level < t && reading.level >= t;
                if (falling || rising) {
                    out.push_back(level_event(reading, false));
                    break;
                }
            }
        }
        if (charging && reading.charging != *state.last_charging) out.push_back(charging_event(reading, false));
    }
    state.last_charging = reading.charging;
    state.last_level = reading.level;
    return out;
}

}  // namespace corvane::automations::watch

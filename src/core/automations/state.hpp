#pragma once
// The automations engine state, kept under Automations.inner's lock, and the plain
// records it holds. Every field is owned by the engine (src/automations/); the watcher
// writes only the probe flags and the idle time.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/runtime/one_shot.hpp"

namespace corvane::automations {

// The answer to an open question.
struct Answer {
    struct Choice {
        std::uint64_t index;  // of the chosen button, from 0
    };
    struct Text {
        std::string text;
    };
    struct Number {
        double value;  // finite
    };
    struct Dismissed {};
    struct Expired {};
    struct Cancelled {
        std::string reason;
        std::string answered_on;
    };
    std::variant<Choice, Text, Number, Dismissed, Expired, Cancelled> value;
};

// One trigger subscription of this device.
struct Subscription {
    std::string type;
    nlohmann::json params;  // as the service sent it; {} when it sent none
};

// One trigger event waiting to be sent.
struct Queued {
    std::string type;
    nlohmann::json data;
    std::int64_t at = 0;  // the event's time as sent ("at")
    bool initial = false;
    std::int64_t queued_at = 0;  // when it joined the queue: the one-hour rule counts from here
    std::uint64_t seq = 0;       // names exactly this item, so a good answer removes it and no other
};

// One entry of the automations log.
struct LogEntry {
    std::int64_t time = 0;
    std::string automation;
    std::string kind;  // "trigger" or "action"
    std::string what;
    std::string detail;
    bool ok = true;
    std::string message;
    bool test = false;
    bool operator==(const LogEntry&) const = default;
};

// One open question to the local user.
struct Ask {
    // Present until the first answer takes it out; the entry stays until its asker ends.
    std::optional<runtime::OneShotSender<Answer>> channel;
    std::string kind;  // "ask", "permission", "ask_text", "ask_number"
    std::string automation;
    std::string title;
    std::string message;
    std::vector<std::string> choices;
    nlohmann::json extra;
    std::int64_t id = 0;
    std::int64_t expires_at = 0;
    std::uint64_t serial = 0;   // order of asking: an open-actions check spares later ones
    bool window_waits = false;  // its window opens when fewer question windows are open
};

struct EngineState {
    std::optional<std::int64_t> startup;  // Unix seconds of a start soon after boot
    std::optional<std::int64_t> idle_secs;
    std::vector<Subscription> subs;
    std::optional<std::string> error;
    std::string last_caps;
    std::deque<Queued> queue;  // oldest first, at most 50
    std::uint64_t next_event = 1;
    std::deque<std::int64_t> seen;       // accepted action ids, at most 300
    std::deque<std::int64_t> cancelled;  // called-off action ids, at most 300
    std::vector<Ask> asks;               // oldest first
    std::uint64_t next_ask = 1;
    std::optional<std::deque<LogEntry>> log;  // newest first; none until read from the file
    std::uint64_t log_version = 0;            // counts every change of the log
    std::string status;                       // "connecting", "ready", "error"; "" before the first sync
    bool subs_fresh = false;
    bool watch_ready = false;
    bool sync_went_ahead = false;  // the sync stopped waiting for the watcher's first probe
    bool idle_ok = false;
    bool screen_ok = false;
    bool has_battery = false;
};

}  // namespace corvane::automations

#pragma once
// Trigger events: report() keeps the events the service subscribed to in a queue of at
// most 50 (logging the ones that report a change), and the event sender posts them one
// at a time, oldest first, backing off on failures and honouring Retry-After on 429.
// Events queued more than an hour ago are dropped unsent. The sender reports nothing.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "automations/automations.hpp"
#include "automations/call.hpp"
#include "core/app_state.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::automations {

inline constexpr std::size_t max_queued_events = 50;

// Queues a trigger event when its trigger is subscribed, logs it unless it is an initial
// report of the current state, and wakes the sender. Never waits for the network.
void report(AppState& state, std::string_view type, nlohmann::json data, bool initial);

struct SendTimes {
    std::chrono::seconds backoff_start{3};
    std::chrono::seconds backoff_max{60};
    std::chrono::seconds idle{60};  // how long an empty queue waits for a wake-up
    std::chrono::seconds busy_default{30};
    std::chrono::seconds busy_min{1};
    std::chrono::seconds busy_max{600};
    std::int64_t max_age = 3600;  // seconds an event may wait in the queue
    // Waits between attempts and the clock of the age rule: a test runs them in virtual
    // time.
    std::function<runtime::Task<void>(std::chrono::seconds)> sleep = [](std::chrono::seconds d) {
        return runtime::sleep(d);
    };
    std::function<std::int64_t()> clock = now;
};

// The event sender; never returns.
runtime::Task<void> send_loop(std::shared_ptr<AppState> state, SendTimes times = {});

// The decisions, each on its own.

// Pushes an event, dropping the oldest beyond the cap. With EngineState's lock held.
void queue_event(EngineState& inner, std::string type, nlohmann::json data, bool initial, std::int64_t at);
// Drops the events at the front that were queued before now - max_age.
void drop_stale(std::deque<Queued>& queue, std::int64_t now, std::int64_t max_age);
// The body of an event: "at", "data", "initial" (only when true), "type".
nlohmann::json event_body(const Queued& event);
// The log detail of a trigger event: "5 min", "after 12 min", "20%", "plugged in" ...
std::string trigger_detail(std::string_view type, const nlohmann::json& data);

// What to do after one attempt.
enum class Verdict { sent, busy, failed };
Verdict verdict_of(const Result<Reply>& reply);
// The wait after a 429: Retry-After clamped to 1..600 s, 30 s without one.
std::chrono::seconds busy_wait(const std::optional<std::uint64_t>& retry_after, const SendTimes& times);

}  // namespace corvane::automations

#include "automations/events.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "automations/log.hpp"
#include "automations/switches.hpp"
#include "core/endpoints.hpp"
#include "platform/runtime/backoff.hpp"

namespace corvane::automations {

using namespace asio::experimental::awaitable_operators;

namespace {

std::int64_t integer_at(const nlohmann::json& data, std::string_view key) {
    if (!data.is_object()) return 0;
    auto it = data.find(key);
    if (it == data.end()) return 0;
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
    if (it->is_number_unsigned() && it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
        return static_cast<std::int64_t>(it->get<std::uint64_t>());
    }
    return 0;
}

std::string string_at(const nlohmann::json& data, std::string_view key) {
    if (!data.is_object()) return {};
    auto it = data.find(key);
    return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void queue_event(EngineState& inner, std::string type, nlohmann::json data, bool initial, std::int64_t at) {
    while (inner.queue.size() >= max_queued_events) inner.queue.pop_front();
    Queued event;
    event.type = std::move(type);
    event.data = std::move(data);
    event.at = at;
    event.initial = initial;
    event.queued_at = at;
    event.seq = inner.next_event++;
    inner.queue.push_back(std::move(event));
}

void drop_stale(std::deque<Queued>& queue, std::int64_t now, std::int64_t max_age) {
    const std::int64_t cut_off = now - max_age;
    while (!queue.empty() && queue.front().queued_at < cut_off) queue.pop_front();
}

nlohmann::json event_body(const Queued& event) {
    nlohmann::json body = nlohmann::json::object();
    body["at"] = event.at;
    body["data"] = event.data;
    if (event.initial) body["initial"] = true;
    body["type"] = event.type;
    return body;
}

std::string trigger_detail(std::string_view type, const nlohmann::json& data) {
    if (type == "idle") return fmt::format("{} min", integer_at(data, "minutes"));
    if (type == "active") return fmt::format("after {} min", integer_at(data, "idle_minutes"));
    if (type == "battery_level") return fmt::format("{}%", integer_at(data, "level"));
    if (type == "charging") {
        bool charging = data.is_object() && data.contains("charging") && data["charging"] == true;
        return charging ? "plugged in" : "unplugged";
    }
    if (type == "screen") return string_at(data, "state");
    if (type == "app_started" || type == "app_closed") return string_at(data, "app");
    return {};
}

void report(AppState& state, std::string_view type, nlohmann::json data, bool initial) {
    const Config config = state.config.copy();
    if (!subscribed(state, config, type)) return;
    const std::int64_t at = now();
    std::string detail = initial ? std::string() : trigger_detail(type, data);
    state.automations.inner.update(
        [&](EngineState& inner) { queue_event(inner, std::string(type), std::move(data), initial, at); });
    if (!initial) {
        LogEntry entry;
        entry.time = at;
        entry.kind = "trigger";
        entry.what = type;
        entry.detail = std::move(detail);
        entry.ok = true;
        add_log(state, std::move(entry));
    }
    state.automations.send_wake.fire();
}

Verdict verdict_of(const Result<Reply>& reply) {
    if (!reply) return Verdict::failed;
    const auto status = reply->status;
    if (status == 429) return Verdict::busy;
    if (status == 401 || status >= 500) return Verdict::failed;
    return Verdict::sent;
}

std::chrono::seconds busy_wait(const std::optional<std::uint64_t>& retry_after, const SendTimes& times) {
    if (!retry_after) return times.busy_default;
    const auto lo = static_cast<std::uint64_t>(times.busy_min.count());
    const auto hi = static_cast<std::uint64_t>(times.busy_max.count());
    return std::chrono::seconds(static_cast<std::int64_t>(std::clamp(*retry_after, lo, hi)));
}

runtime::Task<void> send_loop(std::shared_ptr<AppState> state, SendTimes times) {
    runtime::Backoff backoff(runtime::BackoffTimes{times.backoff_start, times.backoff_max});
    for (;;) {
        std::optional<nlohmann::json> body;
        std::uint64_t seq = 0;
        const std::int64_t at = times.clock();
        state->automations.inner.update([&](EngineState& inner) {
            drop_stale(inner.queue, at, times.max_age);
            if (!inner.queue.empty()) {
                body = event_body(inner.queue.front());
                seq = inner.queue.front().seq;
            }
        });
        if (!body) {
            co_await (state->automations.send_wake.wait() || runtime::sleep(times.idle));
            continue;
        }
        auto reply = co_await call(state, "POST", std::string(endpoints::automations_event), std::move(body));
        switch (verdict_of(reply)) {
            case Verdict::busy:
                co_await times.sleep(busy_wait(reply->retry_after, times));
                break;
            case Verdict::failed:
                co_await times.sleep(std::chrono::duration_cast<std::chrono::seconds>(backoff.current()));
                backoff.waited_out();
                break;
            case Verdict::sent: {
                // Exactly the item that was sent, wherever it is now (or nothing when it
                // was pushed out or the queue emptied meanwhile).
                state->automations.inner.update([seq](EngineState& inner) {
                    std::erase_if(inner.queue, [seq](const Queued& q) { return q.seq == seq; });
                });
                backoff.reset();
                break;
            }
        }
    }
}

}  // namespace corvane::automations

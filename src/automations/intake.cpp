#include "automations/intake.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "automations/actions/params.hpp"
#include "automations/actions/runner.hpp"
#include "automations/call.hpp"
#include "automations/log.hpp"
#include "automations/questions.hpp"
#include "core/endpoints.hpp"
#include "notify/service.hpp"
#include "platform/runtime/backoff.hpp"
#include "platform/text/text.hpp"

namespace corvane::automations {
namespace {

constexpr std::size_t kResultMessageChars = 200;

// `at` plus `seconds`, held at the ends of the range: the service may send an expiry at
// the very end of time.
std::int64_t later_by(std::int64_t at, std::int64_t seconds) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(at, seconds, &sum)) return sum;
    return seconds > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

void remember(std::deque<std::int64_t>& ids, std::int64_t id) {
    ids.push_back(id);
    while (ids.size() > max_remembered_ids) ids.pop_front();
}

bool called_off(AppState& state, std::int64_t id) {
    return state.automations.inner.with([id](const EngineState& inner) {
        return std::find(inner.cancelled.begin(), inner.cancelled.end(), id) != inner.cancelled.end();
    });
}

void show_answered_elsewhere(const Incoming& incoming, const nlohmann::json& body) {
    notify::Cmd::Show show;
    show.key = ask_key(incoming.id);
    show.title = body.is_object() && body.contains("error") && body["error"].is_string()
                     ? body["error"].get<std::string>()
                     : std::string("Already answered on another device");
    show.body = fmt::format("From “{}”", incoming.automation);
    show.priority = 2;
    notify::queue(std::move(show));
}

runtime::Task<void> action_task(std::shared_ptr<Engine> engine, Incoming incoming, ResultTimes times) {
    std::shared_ptr<AppState> state = engine->state();
    if (called_off(*state, incoming.id)) co_return;
    Outcome outcome;
    if (incoming.expired()) outcome = Outcome::fail("expired");
    else outcome = co_await actions::run(std::move(engine), incoming);

    LogEntry entry;
    entry.time = now();
    entry.automation = incoming.automation;
    entry.kind = "action";
    entry.what = incoming.type;
    entry.detail = actions::describe(incoming.type, incoming.params);
    entry.ok = outcome.ok;
    entry.message = outcome.message;
    entry.test = incoming.test;
    add_log(*state, std::move(entry));

    if (outcome.settled) co_return;
    co_await post_result(std::move(state), incoming, std::move(outcome), std::move(times));
}

}  // namespace

nlohmann::json result_body(const Incoming& incoming, const Outcome& outcome) {
    nlohmann::json body = nlohmann::json::object();
    body["id"] = incoming.id;
    body["message"] = std::string(text::first_chars(outcome.message, kResultMessageChars));
    body["ok"] = outcome.ok;
    if (!outcome.outputs.is_null()) body["outputs"] = outcome.outputs;
    return body;
}

runtime::Task<void> post_result(std::shared_ptr<AppState> state, const Incoming& incoming, Outcome outcome,
                                ResultTimes times) {
    const nlohmann::json body = result_body(incoming, outcome);
    const std::int64_t deadline = incoming.expires > 0 ? later_by(incoming.expires, times.grace)
                                                       : later_by(times.clock(), times.without_expiry);
    runtime::Backoff backoff(runtime::BackoffTimes{times.backoff_start, times.backoff_max});
    for (;;) {
        auto reply = co_await call(state, "POST", std::string(endpoints::automations_result), body);
        if (reply && reply->status == 409) {
            show_answered_elsewhere(incoming, reply->body);
            co_return;
        }
        const bool retry = !reply || reply->status == 401 || reply->status == 429 || reply->status >= 500;
        if (!retry) co_return;
        if (times.clock() > deadline) co_return;
        co_await times.sleep(std::chrono::duration_cast<std::chrono::seconds>(backoff.current()));
        backoff.waited_out();
    }
}

void handle(std::shared_ptr<Engine> engine, nlohmann::json item, ResultTimes times) {
    auto incoming = read_incoming(item);
    if (!incoming) return;
    const bool fresh = engine->state()->automations.inner.update([&](EngineState& inner) {
        if (std::find(inner.seen.begin(), inner.seen.end(), incoming->id) != inner.seen.end()) return false;
        remember(inner.seen, incoming->id);
        return true;
    });
    if (!fresh) return;
    runtime::spawn("automations", action_task(std::move(engine), std::move(*incoming), std::move(times)));
}

void cancel(AppState& state, const nlohmann::json& item) {
    auto id = cancelled_id(item);
    if (!id) return;
    std::string reason = item.contains("reason") && item["reason"].is_string() ? item["reason"].get<std::string>() : "";
    std::string answered_on;
    if (auto on = item.find("answered_on"); on != item.end()) {
        if (on->is_string()) answered_on = on->get<std::string>();
        else if (on->is_object() && on->contains("name") && (*on)["name"].is_string()) {
            answered_on = (*on)["name"].get<std::string>();
        }
    }
    auto channel = state.automations.inner.update([&](EngineState& inner) {
        remember(inner.cancelled, *id);
        return take_channel_locked(inner, *id);
    });
    if (channel) channel->send(Answer{Answer::Cancelled{std::move(reason), std::move(answered_on)}});
}

}  // namespace corvane::automations

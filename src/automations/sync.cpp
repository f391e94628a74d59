#include "automations/sync.hpp"

#include <algorithm>
#include <exception>

#include "automations/automations.hpp"
#include "automations/call.hpp"
#include "automations/capabilities.hpp"
#include "automations/events.hpp"
#include "automations/intake.hpp"
#include "automations/questions.hpp"
#include "automations/records.hpp"
#include "automations/switches.hpp"
#include "core/endpoints.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/backoff.hpp"
#include "platform/runtime/try_blocking.hpp"

namespace corvane::automations {

using namespace asio::experimental::awaitable_operators;

namespace {

constexpr const char* kNoAutomations = "This Corvane server doesn't do device automations yet";

template <class F>
void with_inner(AppState& state, F change) {
    state.automations.inner.update(change);
}

bool is_question_action(const nlohmann::json& element) {
    if (!element.is_object()) return false;
    auto action = element.find("action");
    if (action == element.end() || !action->is_object()) return false;
    auto type = action->find("type");
    if (type == action->end() || !type->is_string()) return false;
    const auto& t = type->get_ref<const std::string&>();
    return t == "ask" || t == "ask_text" || t == "ask_number";
}

// The document's compact text, built on the blocking pool: it reads the desktop
// entries. (Text rather than a JSON value: g++ 12 warns, wrongly, of an uninitialised
// value moved through the pool's completion.)
runtime::Task<Result<std::string>> build_document(std::shared_ptr<AppState> state, Config config) {
    std::function<std::string()> build = [state, config] { return json::compact(capabilities(*state, config)); };
    co_return co_await built_on_pool(std::move(build));
}

// Sends the document unless the service has this very text already.
runtime::Task<Status> publish(std::shared_ptr<AppState> state, std::string text) {
    bool same = false;
    with_inner(*state, [&](EngineState& inner) { same = inner.last_caps == text; });
    if (same) co_return Status{};
    auto document = json::parse(text);
    if (!document) co_return error(document.error());
    auto put = co_await call(state, "PUT", std::string(endpoints::automations_capabilities), std::move(*document));
    if (!put) co_return error(put.error());
    if (put->status == 404) co_return error(kNoAutomations);
    if (!put->ok()) co_return error(error_text(put->status, put->body));
    with_inner(*state, [&](EngineState& inner) { inner.last_caps = text; });
    co_return Status{};
}

runtime::Task<Result<std::vector<Subscription>>> fetch_subscriptions(std::shared_ptr<AppState> state) {
    auto got = co_await call(state, "GET", std::string(endpoints::automations_subscriptions));
    if (!got) co_return error(got.error());
    if (!got->ok()) co_return error(error_text(got->status, got->body));
    co_return read_subscriptions(got->body);
}

// Stores the new subscriptions, starts the open-actions check and reports "startup"
// once per run, with the time the program started.
void take_subscriptions(const std::shared_ptr<Engine>& engine, std::vector<Subscription> subs) {
    AppState& state = *engine->state();
    std::optional<std::int64_t> startup;
    with_inner(state, [&](EngineState& inner) {
        inner.subs = std::move(subs);
        inner.subs_fresh = true;
        startup = inner.startup;
        inner.startup.reset();
    });
    runtime::spawn("automations", check_open(engine));
    if (!startup) return;
    report(state, "startup", nlohmann::json::object(), false);
    with_inner(state, [&](EngineState& inner) {
        if (!inner.queue.empty() && inner.queue.back().type == "startup") inner.queue.back().at = *startup;
    });
}

}  // namespace

runtime::Task<Result<std::string>> built_on_pool(std::function<std::string()> build) {
    try {
        co_return co_await runtime::try_blocking(build);
    } catch (const asio::system_error& e) {
        // A cancelled wait too: the pass ends as a failure, and the loop goes on to its
        // back-off, where a cancellation that still stands ends it.
        co_return error(e.what());
    }
}

runtime::Task<Status> sync_once(std::shared_ptr<Engine> engine, Config config) {
    std::shared_ptr<AppState> state = engine->state();
    auto document = co_await build_document(state, std::move(config));
    if (!document) co_return error(document.error());
    auto published = co_await publish(state, std::move(*document));
    if (!published) co_return published;
    auto subs = co_await fetch_subscriptions(state);
    if (!subs) co_return error(subs.error());
    take_subscriptions(engine, std::move(*subs));
    co_return Status{};
}

runtime::Task<void> sync_loop(std::shared_ptr<Engine> engine, SyncTimes times) {
    std::shared_ptr<AppState> state = engine->state();
    auto& automations = state->automations;
    for (int i = 0; i < times.watch_polls; ++i) {
        bool ready = false;
        with_inner(*state, [&](EngineState& inner) { ready = inner.watch_ready; });
        if (ready) break;
        co_await runtime::sleep(times.watch_poll);
    }
    // Checked and marked in one step: a watcher that becomes ready after this sees the mark
    // and wakes the loop, so the triggers that need its probe are published at once.
    with_inner(*state, [](EngineState& inner) { inner.sync_went_ahead = !inner.watch_ready; });

    runtime::Backoff backoff(runtime::BackoffTimes{times.backoff_start, times.backoff_max});
    std::string known_refresh;
    for (;;) {
        Config copy = state->config.copy();
        if (copy.access_token.empty()) {
            with_inner(*state, [](EngineState& inner) {
                inner.status.clear();
                inner.subs.clear();
                inner.last_caps.clear();
                inner.queue.clear();
            });
            co_await automations.wake.wait();
            continue;
        }
        if (copy.refresh_token != known_refresh) {
            known_refresh = copy.refresh_token;
            with_inner(*state, [](EngineState& inner) {
                inner.last_caps.clear();
                inner.queue.clear();
            });
        }
        with_inner(*state, [](EngineState& inner) {
            if (inner.status.empty()) inner.status = "connecting";
        });

        Status pass = co_await sync_once(engine, std::move(copy));
        if (pass) {
            backoff.reset();
            with_inner(*state, [](EngineState& inner) {
                inner.status = "ready";
                inner.error.reset();
            });
            co_await (automations.wake.wait() || runtime::sleep(times.resync));
            continue;
        }
        with_inner(*state, [&](EngineState& inner) {
            inner.status = "error";
            inner.error = pass.error();
        });
        auto waited = co_await (automations.wake.wait() || runtime::sleep(backoff.current()));
        if (waited.index() == 0) backoff.reset();
        else backoff.waited_out();
    }
}

runtime::Task<void> check_open(std::shared_ptr<Engine> engine) {
    std::shared_ptr<AppState> state = engine->state();
    // Questions asked after the request went out are not in its answer: they are spared.
    std::uint64_t asked_before = 0;
    with_inner(*state, [&](EngineState& inner) { asked_before = inner.next_ask; });

    auto reply = co_await call(state, "GET", std::string(endpoints::automations_actions));
    if (!reply || reply->status != 200) co_return;
    // Only a list of open actions closes questions: a body that is not JSON, a duplicate
    // key (read as null) or an object without the list says nothing about which are open.
    if (!reply->body.is_object()) co_return;
    auto listed = reply->body.find("actions");
    if (listed == reply->body.end() || !listed->is_array()) co_return;
    nlohmann::json open = std::move(*listed);
    std::vector<std::int64_t> ids;
    for (const auto& element : open) {
        if (!element.is_object()) continue;
        if (auto it = element.find("id"); it != element.end()) {
            if (auto id = int_of(*it)) ids.push_back(*id);
        }
    }

    std::vector<runtime::OneShotSender<Answer>> closed;
    with_inner(*state, [&](EngineState& inner) {
        for (auto& ask : inner.asks) {
            if (ask.serial >= asked_before || !ask.channel) continue;
            if (std::find(ids.begin(), ids.end(), ask.id) != ids.end()) continue;
            closed.push_back(std::move(*ask.channel));
            ask.channel.reset();
        }
    });
    for (auto& channel : closed) channel.send(Answer{Answer::Cancelled{"closed", ""}});

    for (auto& element : open) {
        if (is_question_action(element)) handle(engine, std::move(element));
    }
}

}  // namespace corvane::automations

/*
 * Runs the long-poll loop over the service's notification feed, together with the free helpers it
 * uses. `run` builds a `FeedLoop`, which spawns the presenter on a shared event queue and repeats
 * `cycle` until its own task is cancelled. Each cycle snapshots the configuration and picks the
 * kinds to ask for. It then races one wait request against `Receiver.wake` and classifies the
 * reply. On success it checks that the account did not change, routes every item by its "event"
 * string and stores the new cursor. Failed replies set the status word and wait out the backoff, a
 * first 401 triggers one token refresh, and a wake starts over at once with the backoff reset.
 */
#include "notify/feed.hpp"

#include <fmt/format.h>

#include <exception>
#include <utility>
#include <variant>

#include "auth/auth.hpp"
#include "core/endpoints.hpp"
#include "notify/present.hpp"
#include "notify/routes.hpp"
#include "platform/log.hpp"
#include "platform/text/text.hpp"

namespace corvane::notify {

using namespace asio::experimental::awaitable_operators;

std::optional<std::string> feed_kinds(const Config& config) {
    // An empty access token means signed out.
    if (config.access_token.empty()) return std::nullopt;
    // With notifications on, the automation kinds are always included too:
    // "message,delete,send,action,action_cancel,subscriptions".
    if (config.notifications) return fmt::format("message,delete,send,{}", automation_kinds);
    if (config.automations) return std::string(automation_kinds);
    return std::nullopt;
}

std::string wait_url(const Config& config, std::string_view kinds) {
    // With no cursor, for example:
    // "{base}/notifications/wait?timeout=50&kinds=action,action_cancel,subscriptions". The kinds
    // go in unencoded.
    std::string url = fmt::format("{}?timeout={}&kinds={}",
                                  endpoints::url(config.api_url, endpoints::notifications_wait), wait_seconds, kinds);
    if (!config.notify_cursor.empty()) {
        url += "&since=";
        url += text::percent_encode(config.notify_cursor);
    }
    return url;
}

net::Request wait_request(const Config& config, std::string_view kinds, const FeedTimes& times) {
    net::Request request;
    request.url = wait_url(config, kinds);
    request.headers.push_back(net::bearer(config.access_token));
    // The default of 70 seconds outlasts the 50-second hold the URL asks for, so a normal hold
    // ends on the server's side first.
    request.timeout = times.request_timeout;
    request.connect_timeout = times.connect_timeout;
    // A body beyond 32 MiB makes the fetch fail, which `classify` turns into a failure reply.
    request.max_body = max_feed_body;
    return request;
}

Route route_of(const nlohmann::json& item) {
    // A non-object item, a missing "event" or a non-string "event" falls to `Route::event`, where
    // `read_event` decides.
    if (!item.is_object()) return Route::event;
    auto found = item.find("event");
    if (found == item.end() || !found->is_string()) return Route::event;
    const auto& kind = found->get_ref<const std::string&>();
    if (kind == "send") return Route::send;
    if (kind == "action") return Route::action;
    if (kind == "action_cancel") return Route::action_cancel;
    if (kind == "subscriptions") return Route::subscriptions;
    return Route::event;
}

WaitReply classify(net::Outcome outcome) {
    WaitReply reply;
    // A transport failure keeps the defaults: `Kind::failure` with status 0.
    if (!outcome) return reply;
    auto& response = outcome.response();
    reply.status = response.status;
    if (!response.ok()) {
        // A refusal keeps its status, so `cycle` can recognise a 401.
        reply.kind = WaitReply::Kind::refusal;
        return reply;
    }
    auto body = read_wait_response(response.body);
    // An unreadable body counts as a failure but keeps the HTTP status.
    if (!body) return reply;
    reply.kind = WaitReply::Kind::success;
    reply.body = std::move(*body);
    return reply;
}

const char* word_at_start(const Config& config, std::string_view current) {
    if (!config.notifications) return "off";
    // Only "off" is replaced at start, so "reconnecting" stays visible while retries go on.
    return current == "off" ? "receiving" : nullptr;
}

const char* word_after(const Config& config, bool success) {
    if (!config.notifications) return "off";
    return success ? "receiving" : "reconnecting";
}

bool same_account(const Config& stored, const Config& copy) {
    // A cleared access token counts as a different account even when the refresh token matches.
    return stored.refresh_token == copy.refresh_token && !stored.access_token.empty();
}

std::optional<std::string> cursor_to_store(const nlohmann::json& next, const Config& stored, const Config& copy) {
    auto cursor = id_string(next);
    // An unchanged cursor yields nothing, so the configuration is not rewritten.
    if (!cursor || *cursor == stored.notify_cursor) return std::nullopt;
    // Refresh tokens are compared, not access tokens, so a token refresh during the request still
    // lets the cursor be stored.
    if (stored.refresh_token != copy.refresh_token) return std::nullopt;
    return cursor;
}

namespace {

class FeedLoop {
public:
    FeedLoop(std::shared_ptr<AppState> state, Routes routes, FeedTimes times)
        : state_(std::move(state)),
          routes_(with_fallbacks(std::move(routes))),
          times_(times),
          backoff_(runtime::BackoffTimes{times.backoff_start, times.backoff_max}) {}

    // Closes the queue shared with the presenter when the loop goes away.
    ~FeedLoop() { events_->close(); }

    runtime::Task<void> run() {
        // The presenter is spawned on its own and shares `events_` with this loop.
        runtime::spawn("notifications", present(events_, routes_.forget));
        for (;;) {
            std::optional<std::string> failure;
            try {
                // An exception from one cycle is caught so the loop can go on.
                co_await cycle();
            } catch (const std::exception& e) {
                failure = e.what();
            }
            // Only a cancellation of the loop's own task ends it.
            auto cancelled = (co_await asio::this_coro::cancellation_state).cancelled();
            // This is checked after every cycle, including one that threw because of cancellation,
            // so a cancelled loop logs no error.
            if (cancelled != asio::cancellation_type::none) co_return;
            if (failure) {
                log::error("notifications", "feed: {}", *failure);
                // Only thrown failures sleep here; failed replies do their waiting inside `cycle`.
                co_await runtime::sleep(backoff_.current());
            }
        }
    }

private:
    runtime::Task<void> cycle() {
        auto& receiver = state_->receiver;
        // A snapshot; the stored configuration may change during the wait, which is checked again
        // after a successful reply.
        Config copy = state_->config.copy();
        auto kinds = feed_kinds(copy);
        if (!kinds) {
            receiver.set_status("off");
            // Parks until a wake, for example after sign-in, and then the loop starts over.
            co_await receiver.wake.wait();
            co_return;
        }
        if (const char* word = word_at_start(copy, receiver.status())) receiver.set_status(word);

        // The awaitable `||` operator finishes when either side does and cancels the other; index
        // 0 is the fetch, index 1 the wake.
        auto raced = co_await (net::fetch(wait_request(copy, *kinds, times_)) || receiver.wake.wait());
        // A wake drops the request; returning starts a fresh one at once with a new configuration
        // snapshot.
        if (raced.index() == 1) {
            backoff_.reset();
            co_return;
        }
        WaitReply reply = classify(std::move(std::get<0>(raced)));

        // Only the first 401 in a row is answered with a refresh. Example: a 401 and a successful
        // refresh set `refreshed_`, and the next cycle retries; a second 401 then goes to backoff,
        // which clears `refreshed_` again.
        if (reply.kind == WaitReply::Kind::refusal && reply.status == 401 && !refreshed_) {
            // When the refresh fails, the cycle falls through to the backoff below.
            if (co_await auth::refresh_access(*state_, copy)) {
                refreshed_ = true;
                co_return;
            }
        }
        if (reply.kind != WaitReply::Kind::success) {
            refreshed_ = false;
            receiver.set_status(word_after(copy, false));
            auto waited = co_await (runtime::sleep(backoff_.current()) || receiver.wake.wait());
            // Only a sleep that runs to its end grows the backoff; a wake resets it instead.
            if (waited.index() == 0) backoff_.waited_out();
            else backoff_.reset();
            co_return;
        }

        // If the account changed during the request, the whole reply is discarded and no cursor is
        // stored.
        if (!state_->config.with([&](const Config& now) { return same_account(now, copy); })) co_return;
        receiver.set_status(word_after(copy, true));
        // `check_open` is called only after a success that follows grown backoff, that is, a run
        // of failures.
        if (backoff_.grown()) routes_.check_open();
        backoff_.reset();
        refreshed_ = false;

        // Items are handed on before the cursor moves past them.
        hand_on(std::move(reply.body.events));
        store_cursor(reply.body.next, copy);
    }

    void hand_on(std::vector<nlohmann::json> items) {
        for (auto& item : items) {
            switch (route_of(item)) {
                case Route::send:
                    routes_.send(std::move(item));
                    break;
                case Route::action:
                    routes_.action(std::move(item));
                    break;
                case Route::action_cancel:
                    routes_.cancel(item);
                    break;
                case Route::subscriptions:
                    // Only the automations are woken; the item itself is not used.
                    state_->automations.wake.fire();
                    break;
                case Route::event:
                    // Items that `read_event` cannot read are dropped.
                    if (auto event = read_event(std::move(item))) events_->push(std::move(*event));
                    break;
            }
        }
    }

    void store_cursor(const nlohmann::json& next, const Config& copy) {
        // A failed save leaves the cursor in memory; it is written at the next change.
        (void)config::update(*state_, [&](Config& stored) {
            // Checked again against the stored configuration inside the update, so a sign-out
            // after the account check still blocks the write; the lambda returns whether anything
            // changed.
            auto cursor = cursor_to_store(next, stored, copy);
            if (cursor) stored.notify_cursor = std::move(*cursor);
            return cursor.has_value();
        });
    }

    std::shared_ptr<AppState> state_;
    Routes routes_;
    FeedTimes times_;
    runtime::Backoff backoff_;
    bool refreshed_ = false;
    std::shared_ptr<EventQueue> events_ = std::make_shared<EventQueue>();
};

}  // namespace

runtime::Task<void> run(std::shared_ptr<AppState> state, Routes routes, FeedTimes times) {
    // The loop lives in this coroutine's frame; when the task ends, its destructor closes the
    // event queue.
    FeedLoop loop(std::move(state), std::move(routes), times);
    co_await loop.run();
}

}  // namespace corvane::notify

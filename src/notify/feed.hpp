#pragma once
// The feed loop: the one reader of the service's event feed. It holds a long-poll
// request open on "/notifications/wait", hands every item of a reply to whoever handles
// its kind (the transfers, the automations, the presenter), keeps the reply's cursor in
// the configuration, answers an expired token with one refresh, backs off on failures
// and starts over at once when Receiver.wake fires. Its only report is the status word.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "core/app_state.hpp"
#include "notify/records.hpp"
#include "notify/routes.hpp"
#include "platform/net/http.hpp"
#include "platform/runtime/backoff.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::notify {

struct FeedTimes {
    std::chrono::milliseconds backoff_start{runtime::BackoffTimes{}.start};
    std::chrono::milliseconds backoff_max{runtime::BackoffTimes{}.max};
    std::chrono::milliseconds request_timeout{70'000};
    std::chrono::milliseconds connect_timeout{15'000};
};

// Seconds the service may hold a wait request open.
inline constexpr int wait_seconds = 50;
// A reply body beyond this counts as a failed request.
inline constexpr std::size_t max_feed_body = 32 * 1024 * 1024;

inline constexpr std::string_view automation_kinds = "action,action_cancel,subscriptions";

// The kinds to ask for, or nothing when there is nothing to ask for (signed out, or
// both notifications and automations off).
std::optional<std::string> feed_kinds(const Config& config);

// "{base}/notifications/wait?timeout=50&kinds={kinds}" and "&since={cursor}" when a
// cursor is stored (percent-encoded; ordinary cursors come out unchanged).
std::string wait_url(const Config& config, std::string_view kinds);

net::Request wait_request(const Config& config, std::string_view kinds, const FeedTimes& times);

// Where an item goes: by its "event" string, compared exactly.
enum class Route { send, action, action_cancel, subscriptions, event };
Route route_of(const nlohmann::json& item);

// The answer to one wait request.
struct WaitReply {
    enum class Kind { success, refusal, failure } kind = Kind::failure;
    long status = 0;
    WaitResponse body;
};
WaitReply classify(net::Outcome outcome);

// The status word to set as a cycle starts a request, or nothing to leave it alone.
const char* word_at_start(const Config& config, std::string_view current);
// The status word after a cycle ended.
const char* word_after(const Config& config, bool success);

// The account of the request is still the stored one (nobody signed out or in).
bool same_account(const Config& stored, const Config& copy);

// The cursor to store from a reply's "next", or nothing (no cursor, unchanged, or the
// account changed).
std::optional<std::string> cursor_to_store(const nlohmann::json& next, const Config& stored, const Config& copy);

// The feed loop; never returns (unless its task is cancelled). Starts the presenter.
// Items it does not show itself go to `routes`.
runtime::Task<void> run(std::shared_ptr<AppState> state, Routes routes, FeedTimes times = {});

}  // namespace corvane::notify

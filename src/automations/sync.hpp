#pragma once
// The sync loop keeps this computer's registration current: each pass publishes the
// capabilities document when it changed, fetches the trigger subscriptions, tells the
// watcher to report the current state again, starts the open-actions check and reports
// "startup" once per run. Between passes it waits half an hour, a growing back-off after
// a failure, or for ever while signed out; Automations.wake ends any wait. It shows its
// progress in EngineState.status and EngineState.error.
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "automations/automations.hpp"
#include "automations/records.hpp"
#include "core/app_state.hpp"
#include "core/settings.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::automations {

struct SyncTimes {
    std::chrono::milliseconds watch_poll{100};
    int watch_polls = 50;  // then the first pass goes ahead without the watcher
    std::chrono::milliseconds backoff_start{3'000};
    std::chrono::milliseconds backoff_max{60'000};
    std::chrono::milliseconds resync{1'800'000};
};

runtime::Task<void> sync_loop(std::shared_ptr<Engine> engine, SyncTimes times = {});

// One pass; success or the failure text.
runtime::Task<Status> sync_once(std::shared_ptr<Engine> engine, Config config);

// Asks the service for this computer's open actions: closes the questions whose action
// is no longer open and takes in open questions not asked yet.
runtime::Task<void> check_open(std::shared_ptr<Engine> engine);

// Builds a text on the blocking pool. A build that throws, or a wait for it that is
// cancelled, gives the runtime's text for that failure.
runtime::Task<Result<std::string>> built_on_pool(std::function<std::string()> build);

}  // namespace corvane::automations

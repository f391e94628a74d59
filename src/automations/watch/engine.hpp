#pragma once
// The watcher joined to the automations engine: its hooks read the engine's
// subscriptions and flags and feed the event queue, and the thread "automations" runs it.
#include <memory>

#include "automations/watch/watcher.hpp"
#include "core/app_state.hpp"

namespace corvane::automations::watch {

// The hooks over the shared state: subscriptions from a configuration copy taken once
// per cycle, events into the queue, the fresh-subscriptions flag taken and cleared, the
// idle sample stored for value readings, and the engine's watcher_ready hook.
WatchHooks engine_hooks(std::shared_ptr<AppState> state);

// Starts the watcher thread "automations" on the real desktop. It runs until the
// process ends. When no thread can be made, nothing runs and start-up goes on.
void start_thread(std::shared_ptr<AppState> state);

}  // namespace corvane::automations::watch

#include "automations/automations.hpp"

#include <chrono>
#include <fstream>
#include <mutex>

#include "platform/log.hpp"
#include "platform/wallclock.hpp"

namespace corvane::automations {
namespace {

constexpr std::int64_t kRecentBoot = 900;  // seconds

std::mutex cell_mutex;
std::optional<Context> cell;

}  // namespace

std::optional<Context> context() {
    std::lock_guard lock(cell_mutex);
    return cell;
}

std::optional<std::int64_t> uptime_seconds() {
    std::ifstream in("/proc/uptime");
    double seconds = 0;
    if (!(in >> seconds) || seconds < 0) return std::nullopt;
    return static_cast<std::int64_t>(seconds);
}

void start(shell::App app, std::shared_ptr<AppState> state) {
    {
        std::lock_guard lock(cell_mutex);
        if (!cell) cell = Context{app, state};
    }
    if (auto up = uptime_seconds(); up && *up < kRecentBoot) {
        state->automations.inner.update([](automations::Inner& inner) { inner.startup = wallclock::unix_seconds(); });
    }
    // The sync loop, the event sender and the watcher thread join with the automations
    // engine; until then nothing is published or watched.
    log::info("automations", "the automations engine is not part of this build; nothing is synced or watched");
}

void answer(std::int64_t, Answer) {
    // No question can be open before the engine exists: the answer is dropped, as for
    // any question that is not waiting.
}

void open_ask_window(std::int64_t) {
    // Only a waiting question gets a window, and none can wait yet.
}

void handle(std::shared_ptr<AppState>, nlohmann::json item) {
    log::info("automations", "actions are not supported in this build; dropped action {}",
              item.contains("id") ? item["id"].dump() : std::string("without an id"));
}

void cancel(const AppState&, const nlohmann::json& item) {
    log::info("automations", "actions are not supported in this build; dropped the cancellation of {}",
              item.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

runtime::Task<void> check_open(std::shared_ptr<AppState>) {
    log::info("automations", "actions are not supported in this build; open actions are not checked");
    co_return;
}

}  // namespace corvane::automations

#pragma once
// The self-update: a check 20 s after start and every 6 hours after the previous one
// ends, or when the page asks. A newer release named by the manifest is downloaded next
// to the installed executable, its minisign signature checked against the built-in key,
// installed in place and started. Progress shows in `Updates`.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/app_state.hpp"
#include "core/endpoints.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::updater {

// Ends this process and starts `executable` in its place; returns only when that failed
// (a stand-in in tests returns success to say the restart was asked for).
using Restart = std::function<Status(const std::filesystem::path& executable)>;

struct Settings {
    std::string manifest_url{endpoints::update_manifest};
    std::string public_key{endpoints::update_public_key};
    std::string current_version{endpoints::version};
    std::string platform{endpoints::update_platform};
    std::uint64_t max_size = 256ull * 1024 * 1024;
    std::filesystem::path executable{};                                          // empty: the running program's
    std::function<bool(const std::filesystem::path& folder)> folder_writable{};  // empty: access(2)
    Restart restart{};  // empty: a pass that gets this far ends in "error"
};

// The real restart: stops the ring sound, then, holding the configuration lock so that
// no save is under way, replaces the process with execv of the installed executable.
Restart exec_restart(std::shared_ptr<AppState> state, std::function<void()> stop_ring);

// One pass. A pass that finds another running returns at once and changes nothing.
runtime::Task<void> check(std::shared_ptr<const Settings> settings, std::shared_ptr<Updates> updates);

struct CheckTimes {
    std::chrono::steady_clock::duration first = std::chrono::seconds(20);
    std::chrono::steady_clock::duration between = std::chrono::hours(6);
};

// The update task: never returns.
runtime::Task<void> run(std::shared_ptr<const Settings> settings, std::shared_ptr<Updates> updates,
                        CheckTimes times = {});

}  // namespace corvane::updater

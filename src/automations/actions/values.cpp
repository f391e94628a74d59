/*
 * Provides the desktop's value sources and runs the "get_values" action. get_values settles the
 * names and the engine's idle seconds on the calling task, then runs read_values with
 * desktop_sources on the blocking pool through try_blocking. When that step yields nothing, an
 * empty object is returned, and the outcome is a success either way.
 */
#include "automations/actions/values.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include <fmt/format.h>

#include "automations/os/effectors.hpp"
#include "automations/os/probes.hpp"
#include "automations/switches.hpp"
#include "notify/clipboard.hpp"
#include "platform/runtime/try_blocking.hpp"
#include "platform/text/text.hpp"

namespace corvane::automations::actions {
namespace {

// Clipboard text is cut to its first 1000 characters before it becomes a value.
constexpr std::size_t clipboard_chars = 1000;

std::string host_name() {
    // The zero-filled buffer is one byte longer than HOST_NAME_MAX, and gethostname gets one byte
    // less than its size, so the last byte stays zero even for a cut-off name.
    char name[HOST_NAME_MAX + 1] = {};
    // On failure the name is empty, which read_values still stores as a string, unlike the sources
    // that answer none.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return text::utf8_lossy(name);
}

}  // namespace

ValueSources desktop_sources(std::function<std::optional<std::string>()> active_app) {
    ValueSources s;
    s.active_app = [probe = std::move(active_app)]() -> std::optional<std::string> {
        return probe ? probe() : std::nullopt;
    };
    s.volume = []() -> std::optional<std::int64_t> {
        auto v = os::volume();
        if (!v) return std::nullopt;
        // A muted output reads as 0 whatever its level.
        return v->muted ? 0 : v->level;
    };
    s.clipboard = []() -> std::optional<std::string> {
        auto text = notify::read_clipboard();
        if (!text) return std::nullopt;
        return std::string(text::first_chars(*text, clipboard_chars));
    };
    s.host_name = host_name;
    s.battery = []() -> std::optional<std::pair<bool, int>> {
        auto b = os::battery();
        if (!b) return std::nullopt;
        return std::pair<bool, int>(b->charging, b->level);
    };
    return s;
}

runtime::Task<Outcome> get_values(Job job) {
    const auto names = value_names(job.params(), job.config);
    // Read under the engine state's lock before the blocking step; the step gets only this copy.
    const std::optional<std::int64_t> idle =
        job.state()->automations.inner.with([](const EngineState& inner) { return inner.idle_secs; });
    auto step = [names, idle, probe = job.engine->reach().active_app] {
        return read_values(names, idle, desktop_sources(probe));
    };
    auto read = co_await runtime::try_blocking(step);
    // A step that yields nothing leaves an empty object, which reports "Read 0 values".
    nlohmann::json values = read ? std::move(*read) : nlohmann::json::object();
    const std::string message = values_message(values);
    co_return Outcome::with(Outcome::success(message), std::move(values));
}

}  // namespace corvane::automations::actions

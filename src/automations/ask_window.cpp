#include "automations/ask_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "automations/automations.hpp"
#include "platform/log.hpp"
#include "platform/shell/scheme.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/window.hpp"

namespace corvane::automations {
namespace {

std::string label_of(std::int64_t id) { return fmt::format("ask-{}", id); }

shell::WindowSettings settings_of(std::int64_t id, const std::string& title) {
    shell::WindowSettings settings;
    settings.label = label_of(id);
    settings.title = title.empty() ? "Corvane" : title;
    settings.width = 400;
    settings.height = 280;
    settings.address = shell::page_address(fmt::format("index.html#ask={}", id));
    settings.centered = true;
    settings.always_on_top = true;
    settings.resizable = true;
    settings.focused = true;
    return settings;
}

// The first question with this id that nobody has answered yet.
Ask* waiting(EngineState& inner, std::int64_t id) {
    auto it = std::find_if(inner.asks.begin(), inner.asks.end(), [id](const Ask& a) { return a.id == id; });
    return it != inner.asks.end() && it->channel ? &*it : nullptr;
}

// Main thread: the question windows open now.
std::size_t open_windows(AppState& state) {
    const auto ids = state.automations.inner.with([](const EngineState& inner) {
        std::set<std::int64_t> out;
        for (const auto& a : inner.asks) out.insert(a.id);
        return out;
    });
    return static_cast<std::size_t>(std::count_if(
        ids.begin(), ids.end(), [](std::int64_t id) { return shell::find_window(label_of(id)).has_value(); }));
}

void build(std::int64_t id, const std::string& title) {
    if (auto built = shell::create_window(settings_of(id, title)); !built) {
        log::error("automations", "couldn't open the question window: {}", built.error());
    }
}

// Main thread. `when_free`: the question opens its window by itself, so it waits its
// turn while kOpenAtOnce are open; the user's own request opens it at once.
void show_or_build(AppState& state, std::int64_t id, bool when_free) {
    if (auto window = shell::find_window(label_of(id))) {
        (void)window->show();
        (void)window->focus();
        return;
    }
    // Checked here rather than when the opening was posted: a question that ended since
    // gets no window.
    const bool full = when_free && open_windows(state) >= kOpenAtOnce;
    auto title = state.automations.inner.update([&](EngineState& inner) -> std::optional<std::string> {
        Ask* ask = waiting(inner, id);
        if (!ask) return std::nullopt;
        ask->window_waits = full;
        if (full) return std::nullopt;
        return ask->title;
    });
    if (title) build(id, *title);
}

// Main thread: opens the windows of waiting questions, oldest first, while fewer than
// kOpenAtOnce are open.
void open_next(AppState& state) {
    while (open_windows(state) < kOpenAtOnce) {
        auto next = state.automations.inner.update(
            [](EngineState& inner) -> std::optional<std::pair<std::int64_t, std::string>> {
                const std::int64_t at = now();
                for (auto& a : inner.asks) {
                    // A question whose time is up ends within a second: a window (and a
                    // web process) for it would only come and go.
                    if (!a.window_waits || a.expires_at <= at) continue;
                    a.window_waits = false;
                    if (a.channel) return std::pair{a.id, a.title};
                }
                return std::nullopt;
            });
        if (!next) return;
        if (shell::find_window(label_of(next->first))) continue;
        build(next->first, next->second);
        // After a failed build (logged), the next closing tries the next in line: not
        // every waiting question in a row now.
        if (!shell::find_window(label_of(next->first))) return;
    }
}

void post_opening(std::shared_ptr<AppState> state, std::int64_t question_id, bool when_free) {
    const bool listed = state->automations.inner.with([&](const EngineState& inner) {
        return std::any_of(inner.asks.begin(), inner.asks.end(), [&](const Ask& a) { return a.id == question_id; });
    });
    if (!listed) return;
    shell::post_main([state = std::move(state), id = question_id, when_free] { show_or_build(*state, id, when_free); });
}

}  // namespace

void open_ask_window(std::shared_ptr<AppState> state, std::int64_t question_id) {
    post_opening(std::move(state), question_id, false);
}

void open_ask_window_in_turn(std::shared_ptr<AppState> state, std::int64_t question_id) {
    post_opening(std::move(state), question_id, true);
}

void close_ask_window(std::shared_ptr<AppState> state, std::int64_t question_id) {
    shell::post_main([state = std::move(state), id = question_id] {
        if (auto window = shell::find_window(label_of(id))) (void)window->destroy();
        open_next(*state);
    });
}

}  // namespace corvane::automations

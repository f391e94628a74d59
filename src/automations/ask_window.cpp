// Question windows: "ask-{id}" showing the page's question view "index.html#ask={id}".
// All window work runs on the main thread, in the order it was posted, so a removal
// posted when a question ends runs after an opening posted before it.
#include <fmt/format.h>

#include <string>

#include "automations/automations.hpp"
#include "platform/log.hpp"
#include "platform/shell/scheme.hpp"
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

}  // namespace

void open_ask_window(std::int64_t question_id) {
    auto ctx = context();
    if (!ctx) return;
    auto title = ctx->state->automations.inner.with([&](const Inner& inner) -> std::optional<std::string> {
        for (const auto& a : inner.asks) {
            if (a.id == question_id) return a.title;
        }
        return std::nullopt;
    });
    if (!title) return;
    shell::post_main([id = question_id, title = std::move(*title)] {
        if (auto window = shell::find_window(label_of(id))) {
            (void)window->show();
            (void)window->focus();
            return;
        }
        if (auto built = shell::create_window(settings_of(id, title)); !built) {
            log::error("automations", "couldn't open the question window: {}", built.error());
        }
    });
}

void close_ask_window(std::int64_t question_id) {
    if (!context()) return;
    shell::post_main([id = question_id] {
        if (auto window = shell::find_window(label_of(id))) (void)window->destroy();
    });
}

}  // namespace corvane::automations

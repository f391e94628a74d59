#include "app/window_events.hpp"

#include "automations/questions.hpp"
#include "platform/text/text.hpp"

namespace corvane::app {

std::optional<std::int64_t> question_id(std::string_view label) {
    constexpr std::string_view prefix = "ask-";
    if (!label.starts_with(prefix)) return std::nullopt;
    std::string_view rest = label.substr(prefix.size());
    // A label may also carry a "+", which may not be followed by another sign.
    if (rest.starts_with('+')) {
        rest.remove_prefix(1);
        if (rest.starts_with('-')) return std::nullopt;
    }
    return text::parse_int64(rest);
}

void on_window_event(AppState& state, const shell::Window& window, shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::close_requested) return;
    if (auto id = question_id(window.label())) {
        automations::answer(state, *id, automations::Answer{automations::Answer::Dismissed{}});
        return;
    }
    (void)window.hide();
    event.prevent_close = true;
}

}  // namespace corvane::app

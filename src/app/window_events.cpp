#include "app/window_events.hpp"

#include <charconv>

#include "automations/automations.hpp"

namespace corvane::main {

std::optional<std::int64_t> question_id(std::string_view label) {
    constexpr std::string_view prefix = "ask-";
    if (!label.starts_with(prefix)) return std::nullopt;
    std::string_view rest = label.substr(prefix.size());
    // from_chars takes a "-" but not a "+"; a "+" may not be followed by another sign.
    if (rest.starts_with('+')) {
        rest.remove_prefix(1);
        if (rest.starts_with('-')) return std::nullopt;
    }
    std::string_view digits = rest.starts_with('-') ? rest.substr(1) : rest;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return id;
}

void on_window_event(const shell::Window& window, shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::close_requested) return;
    if (auto id = question_id(window.label())) {
        automations::answer(*id, automations::Answer{automations::Answer::Dismissed{}});
        return;
    }
    (void)window.hide();
    event.prevent_close = true;
}

}  // namespace corvane::main

#pragma once
// What closing a window means: a question window answers its question as dismissed
// and closes; any other window only hides.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/app_state.hpp"
#include "platform/shell/window.hpp"

namespace corvane::app {

// The question id of a window label "ask-{id}": an optional "+" or "-" and decimal
// digits, nothing else, within the signed 64-bit range.
std::optional<std::int64_t> question_id(std::string_view label);

void on_window_event(AppState& state, const shell::Window& window, shell::WindowEvent& event);

}  // namespace corvane::app

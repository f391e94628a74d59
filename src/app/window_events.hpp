#pragma once
// What closing a window means: a question window answers its question as dismissed
// and closes; any other window only hides.
#include "core/app_state.hpp"
#include "platform/shell/window.hpp"

namespace corvane::app {

void on_window_event(AppState& state, const shell::Window& window, shell::WindowEvent& event);

}  // namespace corvane::app

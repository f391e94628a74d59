/*
 * Acts only on close requests; every other window event passes through unchanged.
 */
#include "app/window_events.hpp"

#include "app/window_label.hpp"
#include "automations/questions.hpp"

namespace corvane::app {

void on_window_event(AppState& state, const shell::Window& window, shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::close_requested) return;
    if (auto id = question_id(window.label())) {
        automations::answer(state, *id, automations::Answer{automations::Answer::Dismissed{}});
        return;
    }
    (void)window.hide();
    // Cancels the close, so the hidden window can be shown again from the tray.
    event.prevent_close = true;
}

}  // namespace corvane::app

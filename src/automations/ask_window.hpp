#pragma once
// Question windows: "ask-{id}" showing the page's question view "index.html#ask={id}".
// All window work runs on the main thread, in the order it was posted, so a removal
// posted when a question ends runs after an opening posted before it. Each window holds
// a web view with a web process of its own: questions that open their window by
// themselves open at most kOpenAtOnce, and the others wait their turn (oldest first),
// listed in the Automations tab meanwhile.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/app_state.hpp"

namespace corvane::automations {

inline constexpr std::size_t kOpenAtOnce = 3;

// Shows (or builds) the question window "ask-{id}" while the question is waiting for its
// answer: the user asked for it. Any thread; never waits for the main thread.
void open_ask_window(std::shared_ptr<AppState> state, std::int64_t question_id);
// The same for a question that opens its window by itself: while kOpenAtOnce question
// windows are open it waits, and its window opens when its turn comes (oldest first).
// Any thread.
void open_ask_window_in_turn(std::shared_ptr<AppState> state, std::int64_t question_id);
// Removes that window without a close request (so nothing is answered), then opens the
// windows of questions waiting their turn. Any thread.
void close_ask_window(std::shared_ptr<AppState> state, std::int64_t question_id);

}  // namespace corvane::automations

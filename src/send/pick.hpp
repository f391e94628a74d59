#pragma once
// Picking files and sending them to a device.
#include <memory>
#include <string>

#include "core/app_state.hpp"
#include "platform/shell/shell.hpp"

namespace corvane::send {

// Opens the file picker for sending to `to` and returns at once; the picked files are
// then sent one after another. From the tray, the outcome is shown in a notification.
void pick_and_send(shell::App app, std::shared_ptr<AppState> state, std::string to, bool from_tray);

// The result note of the tray's actions, under one key: a later note replaces it.
void done_note(std::string title, std::string body, bool ok);

}  // namespace corvane::send

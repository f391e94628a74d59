#pragma once
// The transfers as the rest of the program calls them.
#include <memory>
#include <optional>

#include "core/app_state.hpp"
#include "platform/shell/shell.hpp"

namespace corvane::send {

// The transfers' once-set context cell: for code that runs outside a command
// (notification buttons, the tray, forgetting received items).
struct Context {
    shell::App app;
    std::shared_ptr<AppState> state;
};
std::optional<Context> context();

// Called once by the setup step: sets the context cell, installs the ring hook and
// starts the device-list loop.
void init(shell::App app, std::shared_ptr<AppState> state);

// What the ring hook does when ringing starts or stops: closes the ringing
// notification once it has stopped and rebuilds the tray menu.
void ring_changed();

}  // namespace corvane::send

#pragma once
// The transfers as the rest of the program calls them.
#include <memory>
#include <optional>

#include "core/app_state.hpp"
#include "platform/shell/shell.hpp"

namespace corvane::send {

// The transfers' once-set context cell.
struct Context {
    shell::App app;
    std::shared_ptr<AppState> state;
};
std::optional<Context> context();

// Called once by the setup step: sets the context cell and starts the transfers'
// workers.
void init(shell::App app, std::shared_ptr<AppState> state);

}  // namespace corvane::send

#pragma once
#include <memory>

#include "core/app_state.hpp"
#include "platform/result.hpp"
#include "platform/shell/shell.hpp"
#include "ring/ring.hpp"
#include "updater/updater.hpp"

namespace corvane::app {

// The program's ringer: a change of the ringing rebuilds the tray menu, and a ring
// request brings up the main window.
ring::Ringer ringer_of(std::shared_ptr<AppState> state);

// Starts every background part of the program, once, on the main thread after the main
// window exists. Only a tray that cannot be built fails it.
Status setup(shell::App app, std::shared_ptr<AppState> state, std::shared_ptr<Updates> updates,
             std::shared_ptr<const updater::Settings> updater);

}  // namespace corvane::app

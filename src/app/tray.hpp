#pragma once
// The tray icon and its menu: open the window, quit, stop ringing, and send the
// clipboard, a file or a ring to one of the user's other devices. The menu is rebuilt
// when the device list or the ringing changes.
#include <memory>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "core/send/transfers.hpp"
#include "platform/result.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/tray.hpp"
#include "ring/ring.hpp"

namespace corvane::app {

inline constexpr const char* kTrayId = "main";

// Creates the tray icon with its menu; called once by the setup step.
Status build_tray(shell::App app, std::shared_ptr<AppState> state, ring::Ringer ringer);

// The menu for these targets (in send::targets order) while ringing or not.
shell::tray::Menu tray_menu_of(const std::vector<send::Device>& targets, bool ringing);

// The menu as of now: the targets of this state and the ringing state.
shell::tray::Menu tray_menu(const AppState& state);

// A device's label in the menu: "Browser (Send page)" for a browser, else its name with
// "  ●" when online. Underscores are doubled so that they show as themselves.
std::string device_label(const send::Device& device);

// Rebuilds the menu on the main thread; any thread.
void refresh_tray(std::shared_ptr<AppState> state);

// Shows and focuses the main window; failures are ignored. Main thread.
void show_main_window();

// What a menu item does. Main thread.
void on_tray_menu(const shell::App& app, const std::shared_ptr<AppState>& state, const ring::Ringer& ringer,
                  const std::string& item_id);

}  // namespace corvane::app

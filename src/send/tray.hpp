#pragma once
// The tray icon and its menu: open the window, quit, stop ringing, and send the
// clipboard, a file or a ring to one of the user's other devices. The menu is rebuilt
// when the device list or the ringing changes.
#include <string>
#include <vector>

#include "core/send/transfers.hpp"
#include "platform/result.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/tray.hpp"

namespace corvane::send::tray {

inline constexpr const char* kTrayId = "main";

// Creates the tray icon with its menu; called once by the setup step.
Status build(shell::App app);

// The menu for these targets (in send::targets order) while ringing or not.
shell::tray::Menu menu_of(const std::vector<Device>& targets, bool ringing);

// The menu as of now: the targets of the transfers' state (none before it is set) and
// the ringing state.
shell::tray::Menu menu();

// A device's label in the menu: "Browser (Send page)" for a browser, else its name with
// "  ●" when online. Underscores are doubled so that they show as themselves.
std::string device_label(const Device& device);

// Rebuilds the menu on the main thread; any thread.
void refresh();

// Shows and focuses the main window; failures are ignored. Main thread.
void show();

// What a menu item does. Main thread.
void on_menu(const shell::App& app, const std::string& item_id);

}  // namespace corvane::send::tray

#pragma once
// The tray icon and its menu.
#include <string>

#include "platform/result.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/tray.hpp"

namespace corvane::send::tray {

inline constexpr const char* kTrayId = "main";

// Creates the tray icon with its menu; called once by the setup step.
Status build(shell::App app);

// The whole menu as of now.
shell::tray::Menu menu();

// Rebuilds the menu on the main thread; any thread.
void refresh();

// Shows and focuses the main window; failures are ignored.
void show();

// What a menu item does.
void on_menu(const shell::App& app, const std::string& item_id);

}  // namespace corvane::send::tray

#pragma once
// Installed desktop applications, read from the freedesktop desktop-entry files, and
// starting an app by name.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automations/os/app_records.hpp"
#include "platform/result.hpp"

namespace corvane::automations::os {

// Every shown application, sorted by lower-cased name (stable). Rereads the files on
// every call; never fails (unreadable folders and files are skipped). Blocks.
std::vector<InstalledApp> installed_apps();

// Starts the app that `find_app` finds for `name` with the first launcher that works
// (gio, gtk-launch, kioclient). The app's name, or "Couldn't find an app called “{}”" /
// "Couldn't start {}". Blocks up to `limit` per launcher (a launcher that runs longer is
// stopped and the next one tried).
Result<std::string> open_app(std::string_view name, std::chrono::milliseconds limit = std::chrono::seconds(15));

// The pieces, for tests and for the watcher.

// The folders scanned, in order, from XDG_DATA_HOME/HOME, XDG_DATA_DIRS and the
// flatpak and snap export folders; a folder equal to the one before it is dropped.
std::vector<std::filesystem::path> app_folders();

// The apps of these folders (an earlier folder's file hides later ones with its id).
std::vector<InstalledApp> installed_apps(const std::vector<std::filesystem::path>& folders);

}  // namespace corvane::automations::os

#pragma once
// Installed desktop applications, read from the freedesktop desktop-entry files, the key
// by which the automations compare app names, and starting an app by name.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace corvane::automations::os {

struct InstalledApp {
    std::string name;      // the entry's "Name=", trimmed; never empty
    std::string exec_key;  // a short program key from "Exec=" (may be empty)
    std::string id;        // the file name without ".desktop"
    std::string path;      // the desktop-entry file
};

// The comparison key of an app name: trimmed, a trailing ".exe" (any case) dropped, then
// only its letters and digits, lower-cased. "GIMP 2.10" gives "gimp210".
std::string norm(std::string_view name);

// The first app that matches `name`: by name key, then by program key or desktop id (or
// its last dotted part), then a name key that begins with it, then one that contains it.
// An empty key finds nothing.
std::optional<InstalledApp> find_app(const std::vector<InstalledApp>& apps, std::string_view name);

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

// What a desktop-entry file yields: its name and exec line when it is a shown
// application with a name.
struct DesktopEntry {
    std::string name;
    std::string exec;
};
std::optional<DesktopEntry> parse_desktop_entry(std::string_view text);

// The program key of an "Exec=" line: "flatpak run --branch=stable org.example.Viewer %U"
// gives "viewer", "env FOO=1 /opt/tool/bin/Tool --new" gives "Tool".
std::string exec_key(std::string_view exec);

}  // namespace corvane::automations::os

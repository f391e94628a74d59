#pragma once
// What the automations read from desktop-entry files, without side effects: an entry's
// name and exec line, the program key of that line, and the key by which the automations
// compare app names.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

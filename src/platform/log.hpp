#pragma once
// Lines on standard error, each with its module's prefix: "notifications: D-Bus: ...".
// Writes are whole lines, so threads never interleave within one. Nothing else in the
// program writes to standard error.
//
// Each module writes under one fixed prefix: "runtime", "net", "shell", "clipboard"
// (platform); "config"; "media"; "notifications" (the notify subsystem); "send" (transfers);
// "ring"; "automations"; "updater"; "commands" (the app's command table).
//
// Levels:
//   error    "prefix: message"           something failed; always written
//   warning  "prefix: warning: message"  something was dropped or degraded; always written
//   info     "prefix: message"           a notice; written only when CORVANE_LOG=info
#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace corvane::log {

enum class Level { error, warning, info };

// Whether lines of this level are written (read from CORVANE_LOG once).
bool shown(Level level);

// Writes one line of the given level under `prefix`.
void line(Level level, std::string_view prefix, std::string_view message);

// An error line; the form callers used before there were levels.
inline void line(std::string_view prefix, std::string_view message) { line(Level::error, prefix, message); }

// A line with no prefix, exactly as given: the program's own start-up and exit messages.
void bare(std::string_view message);

template <class... Args>
void error(std::string_view prefix, fmt::format_string<Args...> f, Args&&... args) {
    line(Level::error, prefix, fmt::format(f, std::forward<Args>(args)...));
}

template <class... Args>
void warning(std::string_view prefix, fmt::format_string<Args...> f, Args&&... args) {
    line(Level::warning, prefix, fmt::format(f, std::forward<Args>(args)...));
}

template <class... Args>
void info(std::string_view prefix, fmt::format_string<Args...> f, Args&&... args) {
    if (!shown(Level::info)) return;
    line(Level::info, prefix, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace corvane::log

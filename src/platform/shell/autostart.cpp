/*
 * Writes, checks and removes a login desktop entry under the user's home. Autostart builds the
 * entry path from HOME and the app name. enable reads the running executable's path from
 * /proc/self/exe, formats the entry with autostart_entry and writes it; is_enabled and disable
 * only test or delete that file. exec_argument applies the two layers of escaping each Exec
 * argument needs.
 */
#include "platform/shell/autostart.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

namespace corvane::shell {
namespace {

namespace fs = std::filesystem;

// An unset or empty HOME falls back to ".", so the entry then lands under the current directory.
fs::path home() {
    const char* home = std::getenv("HOME");
    return (home && *home) ? fs::path(home) : fs::path(".");
}

// Reads the kernel's link to the running binary; a failure carries its error message.
Result<fs::path> executable() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return error(fmt::format("couldn't find the program's path: {}", ec.message()));
    return exe;
}

}  // namespace

std::string exec_argument(std::string_view arg) {
    // Desktop Entry rules: an argument holding a reserved character is quoted, and inside
    // the quotes `"`, `` ` ``, `$` and `\` take a backslash; "%" always doubles.
    static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument is quoted too, so it still appears on the line as one empty argument.
    bool quote = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
    std::string exec;
    if (quote) exec += '"';
    for (char c : arg) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) exec += '\\';
        // A percent sign doubles whether or not the argument is quoted, since the Exec line reads
        // % as the start of a field code.
        if (c == '%') exec += '%';
        exec += c;
    }
    if (quote) exec += '"';
    // The whole line is also a string value, whose own escapes apply on top.
    std::string value;
    // Example: a\b first becomes "a\\b" (quoted, backslash escaped), and this loop doubles both of
    // those backslashes, giving "a\\\\b".
    for (char c : exec) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            default:
                value += c;
        }
    }
    return value;
}

std::string autostart_entry(std::string_view name, std::string_view exe, const std::vector<std::string>& args) {
    std::string joined;
    for (const auto& arg : args) {
        // Arguments are joined with single spaces; an empty list leaves a trailing space after the
        // executable on the Exec line.
        if (!joined.empty()) joined += ' ';
        joined += exec_argument(arg);
    }
    return fmt::format(
        "[Desktop Entry]\nType=Application\nVersion=1.0\nName={}\nComment={}startup script\nExec={} {}\n"
        "StartupNotify=false\nTerminal=false",
        name, name, exec_argument(exe), joined);
}

Autostart::Autostart(std::string app_name, std::vector<std::string> args)
    : name_(std::move(app_name)), args_(std::move(args)) {}

fs::path Autostart::entry_path() const { return home() / ".config" / "autostart" / (name_ + ".desktop"); }

Result<bool> Autostart::is_enabled() const {
    std::error_code ec;
    bool exists = fs::exists(entry_path(), ec);
    if (ec) return error(ec.message());
    return exists;
}

Status Autostart::enable() const {
    auto exe = executable();
    if (!exe) return error(exe.error());
    fs::path path = entry_path();
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return error(fmt::format("{}: {}", path.parent_path().string(), ec.message()));
    // Truncating overwrites an existing entry, so enabling again refreshes the executable path and
    // arguments.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return error(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    out << autostart_entry(name_, exe->string(), args_);
    // Closing before the check also catches write failures that only show when the buffer is
    // flushed.
    out.close();
    if (!out) return error(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    return {};
}

Status Autostart::disable() const {
    std::error_code ec;
    // fs::remove reports no error for a missing file, so disabling twice succeeds.
    fs::remove(entry_path(), ec);
    if (ec) return error(fmt::format("{}: {}", entry_path().string(), ec.message()));
    return {};
}

}  // namespace corvane::shell

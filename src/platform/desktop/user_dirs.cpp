#include "platform/desktop/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/fs/files.hpp"

namespace corvane::desktop {
namespace {

// The quoted value of a `KEY="value"` line, escapes removed; none for other lines.
std::optional<std::string> quoted_value(std::string_view line, std::string_view key) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(key)) return std::nullopt;
    line.remove_prefix(key.size());
    if (!line.starts_with("=\"")) return std::nullopt;
    line.remove_prefix(2);
    std::string value;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            value += line[++i];
        } else if (c == '"') {
            return value;
        } else {
            value += c;
        }
    }
    return std::nullopt;  // no closing quote
}

}  // namespace

std::filesystem::path home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    return {};
}

std::filesystem::path config_folder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        std::filesystem::path p = xdg;
        if (p.is_absolute()) return p;
    }
    if (auto home = home_folder(); !home.empty()) return home / ".config";
    return ".";
}

std::optional<std::filesystem::path> user_dir_entry(std::string_view text, std::string_view key,
                                                    const std::filesystem::path& home) {
    std::optional<std::filesystem::path> found;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        auto value = quoted_value(line, key);
        if (!value) continue;
        if (*value == "$HOME") {
            if (!home.empty()) found = home;
        } else if (value->starts_with("$HOME/")) {
            if (!home.empty()) found = home / value->substr(6);
        } else if (value->starts_with("/")) {
            found = std::filesystem::path(*value);
        }
    }
    return found;
}

std::optional<std::filesystem::path> download_folder() {
    auto text = fs::read_file(config_folder() / "user-dirs.dirs");
    if (!text) return std::nullopt;
    return user_dir_entry(*text, "XDG_DOWNLOAD_DIR", home_folder());
}

}  // namespace corvane::desktop

#include "automations/os/apps.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "platform/desktop/tools.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/fs/files.hpp"
#include "platform/text/text.hpp"

namespace corvane::automations::os {
namespace {

// The characters of valid UTF-8 text.
template <class F>
void each_char(std::string_view valid, F&& f) {
    for (const char* p = valid.data(); p < valid.data() + valid.size(); p = g_utf8_next_char(p)) {
        const char* next = g_utf8_next_char(p);
        f(static_cast<char32_t>(g_utf8_get_char(p)), std::string_view(p, static_cast<std::size_t>(next - p)));
    }
}

// Letters and digits in the sense of the Unicode Alphabetic and Numeric properties, as
// far as the general category tells them apart.
bool letter_or_digit(char32_t c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_LOWERCASE_LETTER:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_OTHER_LETTER:
        case G_UNICODE_TITLECASE_LETTER:
        case G_UNICODE_UPPERCASE_LETTER:
        case G_UNICODE_LETTER_NUMBER:
        case G_UNICODE_DECIMAL_NUMBER:
        case G_UNICODE_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

bool ends_with_exe(std::string_view s) { return text::ends_with_ignoring_case(s, ".exe"); }

std::string_view after_last(std::string_view s, char sep) {
    const auto at = s.rfind(sep);
    return at == std::string_view::npos ? s : s.substr(at + 1);
}

}  // namespace

std::string norm(std::string_view name) {
    const std::string valid = text::utf8_lossy(name);
    std::string_view s = text::trim(valid);
    if (ends_with_exe(s)) s.remove_suffix(4);
    std::string key;
    each_char(s, [&](char32_t c, std::string_view bytes) {
        if (letter_or_digit(c)) key += text::to_lower(bytes);
    });
    return key;
}

std::optional<InstalledApp> find_app(const std::vector<InstalledApp>& apps, std::string_view name) {
    const std::string want = norm(name);
    if (want.empty()) return std::nullopt;
    for (const auto& app : apps) {
        if (norm(app.name) == want) return app;
    }
    for (const auto& app : apps) {
        if (norm(app.exec_key) == want || norm(app.id) == want || norm(after_last(app.id, '.')) == want) return app;
    }
    for (const auto& app : apps) {
        if (norm(app.name).starts_with(want)) return app;
    }
    for (const auto& app : apps) {
        if (norm(app.name).find(want) != std::string::npos) return app;
    }
    return std::nullopt;
}

namespace {

namespace stdfs = std::filesystem;

// Real entries take a few kilobytes.
constexpr std::size_t kLongestEntry = 1024 * 1024;

std::vector<std::string_view> words(std::string_view valid) {
    std::vector<std::string_view> out;
    const char* start = nullptr;
    const char* end = valid.data() + valid.size();
    for (const char* p = valid.data(); p < end; p = g_utf8_next_char(p)) {
        const bool blank = text::is_white_space(static_cast<char32_t>(g_utf8_get_char(p)));
        if (blank && start) {
            out.emplace_back(start, static_cast<std::size_t>(p - start));
            start = nullptr;
        } else if (!blank && !start) {
            start = p;
        }
    }
    if (start) out.emplace_back(start, static_cast<std::size_t>(end - start));
    return out;
}

// Field codes ("%U") and the flatpak export's file-forwarding marks ("@@u", "@@") stand
// for arguments, not for the program.
bool placeholder(std::string_view word) {
    return word.starts_with('-') || word.starts_with('%') || word.starts_with("@@");
}

}  // namespace

std::string exec_key(std::string_view exec) {
    const std::string valid = text::utf8_lossy(exec);
    const auto all = words(valid);
    std::size_t i = 0;
    auto skip_assignments = [&] {
        while (i < all.size() && all[i].find('=') != std::string_view::npos) ++i;
    };
    skip_assignments();
    if (i < all.size() && all[i] == "env") {
        ++i;
        skip_assignments();
    }
    std::string_view program = i < all.size() ? all[i] : std::string_view{};
    if (program == "flatpak" || program == "/usr/bin/flatpak") {
        std::string_view last;
        for (auto w : all) {
            if (!placeholder(w)) last = w;
        }
        return text::to_lower(after_last(last, '.'));
    }
    while (program.starts_with('"')) program.remove_prefix(1);
    while (program.ends_with('"')) program.remove_suffix(1);
    return std::string(after_last(program, '/'));
}

std::optional<DesktopEntry> parse_desktop_entry(std::string_view text) {
    DesktopEntry entry;
    bool inside = false, hidden = false, application = false;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = text::trim(line);
        if (line.empty()) continue;
        if (line.starts_with('[')) {
            inside = line == "[Desktop Entry]";
            continue;
        }
        if (!inside) continue;
        if (line.starts_with("Name=")) {
            entry.name = text::trim(line.substr(5));
        } else if (line.starts_with("Exec=")) {
            entry.exec = text::trim(line.substr(5));
        } else if (line == "Hidden=true" || line == "NoDisplay=true") {
            hidden = true;
        } else if (line.starts_with("Type=")) {
            application = text::trim(line.substr(5)) == "Application";
        }
    }
    if (hidden || !application || entry.name.empty()) return std::nullopt;
    return entry;
}

std::vector<stdfs::path> app_folders() {
    std::vector<stdfs::path> folders;
    auto add = [&](const stdfs::path& folder) {
        if (folders.empty() || folders.back() != folder) folders.push_back(folder);
    };
    const stdfs::path home = desktop::home_folder();
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home && *data_home && stdfs::path(data_home).is_absolute()) {
        add(stdfs::path(data_home) / "applications");
    } else if (!home.empty()) {
        add(home / ".local/share/applications");
    }
    std::string dirs;
    if (const char* value = std::getenv("XDG_DATA_DIRS"); value && text::is_utf8(value)) {
        dirs = text::trim(value);
    }
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    std::string_view rest = dirs;
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view piece = rest.substr(0, colon);
        if (!piece.empty()) add(stdfs::path(piece) / "applications");
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    add("/var/lib/flatpak/exports/share/applications");
    add("/var/lib/snapd/desktop/applications");
    if (!home.empty()) add(home / ".local/share/flatpak/exports/share/applications");
    return folders;
}

std::vector<InstalledApp> installed_apps(const std::vector<stdfs::path>& folders) {
    std::vector<InstalledApp> apps;
    std::set<std::string> claimed;
    for (const auto& folder : folders) {
        std::error_code ec;
        stdfs::directory_iterator it(folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const stdfs::path& path = it->path();
            if (path.extension() != ".desktop") continue;
            std::string id = text::utf8_lossy(path.stem().string());
            // The id is claimed before the file is read: an earlier folder's entry hides
            // later ones even when it turns out unreadable or hidden.
            if (!claimed.insert(id).second) continue;
            auto content = fs::read_small_file(path, kLongestEntry);
            if (!content || !text::is_utf8(*content)) continue;
            auto entry = parse_desktop_entry(*content);
            if (!entry) continue;
            apps.push_back(InstalledApp{
                .name = entry->name, .exec_key = exec_key(entry->exec), .id = std::move(id), .path = path.string()});
        }
    }
    std::vector<std::pair<std::string, InstalledApp>> keyed;
    keyed.reserve(apps.size());
    for (auto& app : apps) keyed.emplace_back(text::to_lower(app.name), std::move(app));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<InstalledApp> sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, app] : keyed) sorted.push_back(std::move(app));
    return sorted;
}

std::vector<InstalledApp> installed_apps() { return installed_apps(app_folders()); }

Result<std::string> open_app(std::string_view name, std::chrono::milliseconds limit) {
    const auto app = find_app(installed_apps(), name);
    if (!app) return error(fmt::format("Couldn't find an app called \u201c{}\u201d", name));
    const std::vector<std::vector<std::string>> launchers = {
        {"gio", "launch", app->path},
        {"gtk-launch", app->id},
        {"kioclient", "exec", app->path},
    };
    for (const auto& argv : launchers) {
        if (!desktop::has(argv.front())) continue;
        desktop::Command command;
        command.argv = argv;
        auto ended = desktop::wait_child(command, limit);
        if (ended && ended->success()) return app->name;
    }
    return error(fmt::format("Couldn't start {}", app->name));
}

}  // namespace corvane::automations::os

/*
 * Lists installed applications by scanning desktop-entry folders, and starts one through an
 * external launcher. app_folders builds the ordered folder list from the XDG variables and fixed
 * flatpak and snap export folders. installed_apps reads each folder's .desktop files into records,
 * where the first folder to offer an id wins, then sorts the records by lower-cased name. open_app
 * rescans on every call, picks an app with find_app and tries the launchers in turn.
 */
#include "automations/os/apps.hpp"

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

namespace stdfs = std::filesystem;

// Real entries take a few kilobytes.
constexpr std::size_t kLongestEntry = 1024 * 1024;

}  // namespace

std::vector<stdfs::path> app_folders() {
    std::vector<stdfs::path> folders;
    auto add = [&](const stdfs::path& folder) {
        // Only a folder equal to the previous one is dropped; the same folder appearing again
        // later is scanned again, though its ids are already claimed.
        if (folders.empty() || folders.back() != folder) folders.push_back(folder);
    };
    const stdfs::path home = desktop::home_folder();
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME falls back to the HOME-based default; with no home folder
    // either, no user folder is added.
    if (data_home && *data_home && stdfs::path(data_home).is_absolute()) {
        add(stdfs::path(data_home) / "applications");
    } else if (!home.empty()) {
        add(home / ".local/share/applications");
    }
    std::string dirs;
    // A value that is not UTF-8, or is blank after trimming, falls back to the default pair.
    if (const char* value = std::getenv("XDG_DATA_DIRS"); value && text::is_utf8(value)) {
        dirs = text::trim(value);
    }
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    std::string_view rest = dirs;
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view piece = rest.substr(0, colon);
        // Empty pieces from "::" or from a leading or trailing colon are skipped.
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
        // A folder that cannot be opened, or fails partway through the listing, is left with
        // whatever it has yielded so far.
        for (; !ec && it != end; it.increment(ec)) {
            const stdfs::path& path = it->path();
            if (path.extension() != ".desktop") continue;
            std::string id = text::utf8_lossy(path.stem().string());
            // The id is claimed before the file is read: an earlier folder's entry hides
            // later ones even when it turns out unreadable or hidden.
            if (!claimed.insert(id).second) continue;
            // Files larger than kLongestEntry, unreadable or not UTF-8 are skipped, but their id
            // stays claimed.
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
    // The stable sort keeps folder and listing order among apps whose lower-cased names are equal;
    // keys compare bytewise.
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
    // gio and kioclient are given the entry file's path, gtk-launch the desktop id.
    const std::vector<std::vector<std::string>> launchers = {
        {"gio", "launch", app->path},
        {"gtk-launch", app->id},
        {"kioclient", "exec", app->path},
    };
    for (const auto& argv : launchers) {
        // A launcher not on PATH is skipped, and one that fails or outruns `limit` falls through
        // to the next, so a failed start can take up to three times `limit`.
        if (!desktop::has(argv.front())) continue;
        desktop::Command command;
        command.argv = argv;
        auto ended = desktop::wait_child(command, limit);
        if (ended && ended->success()) return app->name;
    }
    return error(fmt::format("Couldn't start {}", app->name));
}

}  // namespace corvane::automations::os

/*
 * Opens received links and files and shows files in their folder. open_received_item guards the
 * page's command by matching the path against saved files in the received list. show_in_folder
 * first tries the file manager's ShowItems call over the session bus on the blocking pool, and
 * opens the parent folder when that fails. file_uri builds the address that call takes.
 */
#include "receive/open.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <filesystem>

#include "platform/desktop/glib.hpp"
#include "platform/desktop/opener.hpp"
#include "platform/desktop/session_bus.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/text.hpp"
#include "send/links.hpp"
#include "service/client.hpp"

namespace corvane::receive {

using send::Received;

namespace {

// The call's signature "(^ass)" is an array of URI strings and a startup-id string, for which ""
// is passed.
constexpr desktop::Method kShowItems{"org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                     "org.freedesktop.FileManager1", "ShowItems", "(^ass)"};

// One ShowItems call on a connection of its own; true when the file manager answered.
bool file_manager_shows(const std::string& uri, std::chrono::milliseconds limit) {
    // Each call opens its own session bus connection; without one, false leads to the folder
    // fallback.
    auto bus = desktop::connect_session_bus();
    if (!bus) return false;
    // A null-terminated string array, the form GLib takes for a "^as" argument.
    const gchar* uris[] = {uri.c_str(), nullptr};
    return desktop::call_with(bus->get(), kShowItems, limit, uris, "").ok();
}

}  // namespace

// Whatever desktop::open reports is discarded.
void open_detached(const std::string& target) { (void)desktop::open(target); }

void open_link(const std::string& url) {
    if (send::web_link(url)) open_detached(url);
}

void open_received(const std::string& path, bool folder) {
    if (folder) show_in_folder(path);
    else open_detached(path);
}

void open_received_item(const Sends& sends, const std::string& path, bool folder) {
    // The page may only open what was received here, never any path it names.
    bool listed = sends.received.with([&](const std::deque<Received>& list) {
        return std::any_of(list.begin(), list.end(),
                           [&](const Received& r) { return r.kind == "file" && !r.path.empty() && r.path == path; });
    });
    if (listed) open_received(path, folder);
}

std::string file_uri(std::string_view path) {
    std::string encoded = service::percent(text::utf8_lossy(path));
    std::string out = "file://";
    for (std::size_t i = 0; i < encoded.size();) {
        if (encoded.compare(i, 3, "%2F") == 0) {
            out += '/';
            i += 3;
        } else {
            out += encoded[i++];
        }
    }
    return out;
}

void show_in_folder(const std::string& path, std::chrono::milliseconds limit) {
    runtime::submit_blocking([path, limit] {
        // A false result covers no bus, an error reply and a call past `limit`, and all of them
        // fall back to the folder.
        if (file_manager_shows(file_uri(path), limit)) return;
        auto parent = std::filesystem::path(path).parent_path();
        // A bare file name has no parent, and then nothing is opened.
        if (!parent.empty()) open_detached(parent.string());
    });
}

}  // namespace corvane::receive

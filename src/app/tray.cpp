/*
 * Builds the tray menu from the current send targets and the ringing flag, and maps the id of a
 * clicked item back to an action. Fixed ids stand for show, quit and stop ringing; each device
 * item's id is a five-character prefix followed by the device id. Sends and rings run as detached
 * tasks on the runtime and report their outcome with done_note. refresh_tray posts a fresh menu
 * build to the main thread, where the tray is changed.
 */
#include "app/tray.hpp"

#include "platform/runtime/runtime.hpp"
#include "send/devices.hpp"
#include "send/done_note.hpp"
#include "send/pick.hpp"
#include "send/sending.hpp"

namespace corvane::app {
namespace {

using send::Device;
using send::done_note;
using shell::tray::MenuItem;

runtime::Task<void> send_clipboard_from_tray(std::shared_ptr<AppState> state, std::string to) {
    auto sent = co_await send::send_clipboard(*state, std::move(to));
    if (sent) done_note(*sent, "", true);
    else done_note("Couldn't send your clipboard", sent.error(), false);
}

runtime::Task<void> ring_from_tray(std::shared_ptr<AppState> state, std::string to) {
    auto sent = co_await send::send_ring(*state, std::move(to), false);
    if (sent) done_note(*sent, "Stop it from that device, or here in the window.", true);
    else done_note("Couldn't ring it", sent.error(), false);
}

// The items of one submenu: `prefix` ":" device id, one per device.
std::vector<MenuItem> device_items(const std::vector<Device>& devices, const std::string& prefix) {
    std::vector<MenuItem> items;
    for (const auto& d : devices) items.push_back(MenuItem::item(prefix + ":" + d.id, device_label(d)));
    return items;
}

// Runs a device item ("clip:", "file:" or "ring:" and a device id).
void device_action(const shell::App& app, const std::shared_ptr<AppState>& state, const std::string& item_id) {
    // An id too short to hold a five-character prefix is ignored, as is any unknown prefix.
    if (item_id.size() < 5) return;
    std::string kind = item_id.substr(0, 5);
    // Everything after the prefix is the device id, colons included: "clip:a:b" sends to "a:b".
    std::string to = item_id.substr(5);
    if (kind == "clip:") {
        runtime::spawn("send", send_clipboard_from_tray(state, std::move(to)));
    } else if (kind == "file:") {
        send::pick_and_send(app, state, std::move(to), true);
    } else if (kind == "ring:") {
        runtime::spawn("send", ring_from_tray(state, std::move(to)));
    }
}

}  // namespace

std::string device_label(const Device& d) {
    if (d.kind == "web") return "Browser (Send page)";
    std::string label;
    for (char c : d.name) {
        label += c;
        if (c == '_') label += '_';
    }
    if (d.online) label += "  \u25CF";
    return label;
}

shell::tray::Menu tray_menu_of(const std::vector<Device>& targets, bool ringing) {
    std::vector<Device> ringable;
    for (const auto& d : targets) {
        // Only desktop and phone targets can be rung; every target still gets clipboard and file
        // items.
        if (d.kind == "desktop" || d.kind == "phone") ringable.push_back(d);
    }
    auto clip = device_items(targets, "clip");
    auto file = device_items(targets, "file");
    auto ring = device_items(ringable, "ring");
    shell::tray::Menu menu;
    if (ringing) menu.push_back(MenuItem::item("stopring", "Stop ringing"));
    menu.push_back(MenuItem::item("show", "Open Corvane"));
    menu.push_back(MenuItem::separator());
    // Each submenu stays in the menu even when empty; its last argument is then false.
    menu.push_back(MenuItem::submenu("Send clipboard to\u2026", clip, !clip.empty()));
    menu.push_back(MenuItem::submenu("Send a file to\u2026", file, !file.empty()));
    menu.push_back(MenuItem::submenu("Ring\u2026", ring, !ring.empty()));
    menu.push_back(MenuItem::separator());
    menu.push_back(MenuItem::item("quit", "Quit"));
    return menu;
}

shell::tray::Menu tray_menu(const AppState& state) { return tray_menu_of(send::targets(state.sends), ring::ringing()); }

void show_main_window() {
    // Does nothing when no window is labelled "main".
    if (auto window = shell::find_window("main")) {
        (void)window->show();
        (void)window->focus();
    }
}

void on_tray_menu(const shell::App& app, const std::shared_ptr<AppState>& state, const ring::Ringer& ringer,
                  const std::string& item_id) {
    if (item_id == "quit") {
        app.exit(0);
    } else if (item_id == "show") {
        show_main_window();
    } else if (item_id == "stopring") {
        (void)ringer.stop();
    } else {
        device_action(app, state, item_id);
    }
}

// The menu is built from the state as it is now; later changes to devices or ringing show only
// after refresh_tray.
Status build_tray(shell::App app, std::shared_ptr<AppState> state, ring::Ringer ringer) {
    return shell::tray::create({
        .id = kTrayId,
        .title = app.context().identity.product_name,
        .icon_png = app.context().window_icon,
        .menu = tray_menu(*state),
        .on_menu = [app, state, ringer](const std::string& id) { on_tray_menu(app, state, ringer, id); },
        // A click on the icon opens the window, as "Open Corvane" does.
        .click_item = "show",
    });
}

void refresh_tray(std::shared_ptr<AppState> state) {
    // The state pointer moves into the posted task, keeping the state alive until it runs; the
    // menu is read when the task runs, not when it is posted.
    shell::post_main([state = std::move(state)] { (void)shell::tray::set_menu(kTrayId, tray_menu(*state)); });
}

}  // namespace corvane::app

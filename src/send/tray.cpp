/*
 * Builds the tray menu from the current send targets and ringing state, and carries out the item
 * that was chosen. menu() reads the targets from the context when there is one, and menu_of lays
 * out the fixed items plus three device submenus. Each device item id is a kind prefix followed by
 * a device id. on_menu handles the fixed ids itself and passes every other id to device_action,
 * which splits the prefix off again. Clipboard sends and rings run as spawned tasks that report
 * through done_note, and refresh builds the new menu inside a task posted to the main thread.
 */
#include "send/tray.hpp"

#include "platform/runtime/runtime.hpp"
#include "send/devices.hpp"
#include "send/pick.hpp"
#include "send/ring.hpp"
#include "send/send.hpp"
#include "send/sending.hpp"

namespace corvane::send::tray {
namespace {

using shell::tray::MenuItem;

// Takes the state by shared_ptr, so the coroutine holds its own reference for its whole run. A
// success shows the text returned by the send; a failure shows its error sentence.
runtime::Task<void> send_clipboard_from_tray(std::shared_ptr<AppState> state, std::string to) {
    auto sent = co_await send_clipboard(*state, std::move(to));
    if (sent) done_note(*sent, "", true);
    else done_note("Couldn't send your clipboard", sent.error(), false);
}

// Follows the same pattern as the clipboard send, but on success the note also tells the user
// where the ring can be stopped.
runtime::Task<void> ring_from_tray(std::shared_ptr<AppState> state, std::string to) {
    auto sent = co_await send_ring(*state, std::move(to), false);
    if (sent) done_note(*sent, "Stop it from that device, or here in the window.", true);
    else done_note("Couldn't ring it", sent.error(), false);
}

// The items of one submenu: `prefix` ":" device id, one per device.
std::vector<MenuItem> device_items(const std::vector<Device>& devices, const std::string& prefix) {
    std::vector<MenuItem> items;
    // Builds ids such as "clip:abc" for a device whose id is "abc". device_action depends on each
    // prefix being four letters plus the colon.
    for (const auto& d : devices) items.push_back(MenuItem::item(prefix + ":" + d.id, device_label(d)));
    return items;
}

// Runs a device item ("clip:", "file:" or "ring:" and a device id).
void device_action(const shell::App& app, const std::string& item_id) {
    auto ctx = context();
    if (!ctx) return;
    // Ids shorter than a prefix are ignored. A longer id whose first five characters match no kind
    // also does nothing. For example, "file:42" gives kind "file:" and device "42".
    if (item_id.size() < 5) return;
    std::string kind = item_id.substr(0, 5);
    std::string to = item_id.substr(5);
    if (kind == "clip:") {
        runtime::spawn("send", send_clipboard_from_tray(ctx->state, std::move(to)));
    } else if (kind == "file:") {
        pick_and_send(app, ctx->state, std::move(to), true);
    } else if (kind == "ring:") {
        runtime::spawn("send", ring_from_tray(ctx->state, std::move(to)));
    }
}

}  // namespace

std::string device_label(const Device& d) {
    // Every browser target gets this one fixed label, whatever its name.
    if (d.kind == "web") return "Browser (Send page)";
    std::string label;
    // For example, an online device named "my_pc" becomes "my__pc  ●".
    for (char c : d.name) {
        label += c;
        if (c == '_') label += '_';
    }
    if (d.online) label += "  \u25CF";
    return label;
}

shell::tray::Menu menu_of(const std::vector<Device>& targets, bool ringing) {
    // Only desktop and phone targets can be rung, while every target appears in the clipboard and
    // file submenus.
    std::vector<Device> ringable;
    for (const auto& d : targets) {
        if (d.kind == "desktop" || d.kind == "phone") ringable.push_back(d);
    }
    auto clip = device_items(targets, "clip");
    auto file = device_items(targets, "file");
    auto ring = device_items(ringable, "ring");
    shell::tray::Menu menu;
    // "Stop ringing" is added only while something rings, and it then sits above every other item.
    if (ringing) menu.push_back(MenuItem::item("stopring", "Stop ringing"));
    menu.push_back(MenuItem::item("show", "Open Corvane"));
    menu.push_back(MenuItem::separator());
    // Each submenu's last argument is true only when it has at least one device, so with no
    // targets all three submenus are built empty.
    menu.push_back(MenuItem::submenu("Send clipboard to\u2026", clip, !clip.empty()));
    menu.push_back(MenuItem::submenu("Send a file to\u2026", file, !file.empty()));
    menu.push_back(MenuItem::submenu("Ring\u2026", ring, !ring.empty()));
    menu.push_back(MenuItem::separator());
    menu.push_back(MenuItem::item("quit", "Quit"));
    return menu;
}

shell::tray::Menu menu() {
    auto ctx = context();
    // Before the context exists, the menu still builds with no targets, so build can create the
    // icon early.
    std::vector<Device> devices = ctx ? targets(ctx->state->sends) : std::vector<Device>{};
    return menu_of(devices, ring::ringing());
}

void show() {
    if (auto window = shell::find_window("main")) {
        (void)window->show();
        (void)window->focus();
    }
}

void on_menu(const shell::App& app, const std::string& item_id) {
    if (item_id == "quit") {
        app.exit(0);
    } else if (item_id == "show") {
        show();
    } else if (item_id == "stopring") {
        // Stop ringing is ignored when there is no context, and a failed stop is not reported.
        if (context()) (void)ring::stop();
    } else {
        device_action(app, item_id);
    }
}

Status build(shell::App app) {
    return shell::tray::create({
        .id = kTrayId,
        .title = app.context().identity.product_name,
        .icon_png = app.context().window_icon,
        .menu = menu(),
        .on_menu = [app](const std::string& id) { on_menu(app, id); },
        // A click on the icon opens the window, as "Open Corvane" does.
        .click_item = "show",
    });
}

// Without a context there are no targets to show, so no rebuild is posted. The menu is computed
// inside the posted lambda, so it reflects the state when that lambda runs, not when refresh was
// called.
void refresh() {
    if (!context()) return;
    shell::post_main([] { (void)shell::tray::set_menu(kTrayId, menu()); });
}

}  // namespace corvane::send::tray

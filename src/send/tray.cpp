#include "send/tray.hpp"

#include "platform/log.hpp"
#include "send/send.hpp"

namespace corvane::send::tray {

using shell::tray::MenuItem;

shell::tray::Menu menu() {
    // The device submenus fill from the device list, which the transfers keep; with no
    // devices they stay present but disabled.
    std::vector<MenuItem> clip, file, ring;
    return {
        MenuItem::item("show", "Open Corvane"),
        MenuItem::separator(),
        MenuItem::submenu("Send clipboard to\u2026", clip, !clip.empty()),
        MenuItem::submenu("Send a file to\u2026", file, !file.empty()),
        MenuItem::submenu("Ring\u2026", ring, !ring.empty()),
        MenuItem::separator(),
        MenuItem::item("quit", "Quit"),
    };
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
    } else {
        log::info("transfers", "transfers are not part of this build; menu item {} does nothing", item_id);
    }
}

Status build(shell::App app) {
    return shell::tray::create({
        .id = kTrayId,
        .title = app.context().identity.product_name,
        .icon_png = app.context().window_icon,
        .menu = menu(),
        .on_menu = [app](const std::string& id) { on_menu(app, id); },
    });
}

void refresh() {
    if (!context()) return;
    shell::post_main([] { (void)shell::tray::set_menu(kTrayId, menu()); });
}

}  // namespace corvane::send::tray

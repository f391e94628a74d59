#include "platform/shell/tray.hpp"

#include <fmt/format.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "platform/desktop/glib.hpp"
#include "platform/shell/shell.hpp"

namespace corvane::shell::tray {
namespace {

namespace fs = std::filesystem;

struct Icon {
    AppIndicator* indicator = nullptr;
    std::function<void(const std::string&)> on_menu;
    std::string click_item;
};

std::map<std::string, Icon, std::less<>> icons;

void clicked(const std::string& tray_id) {
    auto it = icons.find(tray_id);
    if (it != icons.end() && it->second.on_menu && !it->second.click_item.empty())
        it->second.on_menu(it->second.click_item);
}

// A host reports a left click on the icon with the item's Activate method. The indicator
// library does not offer that method (hosts get UnknownMethod and most open the menu
// instead), so a filter on the session connection, which the library's item uses too,
// takes those calls: it runs on GDBus's worker thread and hands each call to the main
// thread, which answers it and chooses the icon's click item.
std::mutex activation_mutex;
std::map<std::string, std::string> tray_of_path;  // the item's object path -> tray id

// Where the library puts the item: its id with everything but letters, digits and "_"
// turned into "_".
std::string item_path(const std::string& indicator_id) {
    std::string path = "/org/ayatana/NotificationItem/";
    for (char c : indicator_id) path += std::isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '_';
    return path;
}

GDBusMessage* take_activate(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    if (g_strcmp0(g_dbus_message_get_interface(message), "org.kde.StatusNotifierItem") != 0 ||
        g_strcmp0(g_dbus_message_get_member(message), "Activate") != 0)
        return message;
    const char* path = g_dbus_message_get_path(message);
    std::string tray_id;
    {
        std::lock_guard lock(activation_mutex);
        auto it = tray_of_path.find(path ? path : "");
        if (it == tray_of_path.end()) return message;
        tray_id = it->second;
    }
    std::shared_ptr<GDBusMessage> call(message, desktop::ObjectUnref{});
    std::shared_ptr<GDBusConnection> bus = desktop::share(connection);
    post_main([call, bus, tray_id] {
        if (!(g_dbus_message_get_flags(call.get()) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED)) {
            const desktop::Object<GDBusMessage> reply(g_dbus_message_new_method_reply(call.get()));
            g_dbus_connection_send_message(bus.get(), reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        }
        clicked(tray_id);
    });
    return nullptr;
}

// Installs the filter once; false without a session bus.
bool take_activations() {
    static const bool filtering = [] {
        GError* err = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
        const desktop::ErrorPtr failed(err);
        // No session bus: no tray host can reach the icon either.
        if (!bus) return false;
        // The connection stays for the life of the program, as the library's item does.
        g_dbus_connection_add_filter(bus, take_activate, nullptr, nullptr);
        return true;
    }();
    return filtering;
}

struct Activation {
    std::string tray_id;
    std::string item_id;
};

void on_activate(GtkMenuItem*, gpointer data) {
    auto* activation = static_cast<Activation*>(data);
    auto it = icons.find(activation->tray_id);
    if (it != icons.end() && it->second.on_menu) it->second.on_menu(activation->item_id);
}

// The menu's widgets; `click` receives the item whose id is `click_item`, if any.
GtkWidget* build(const std::string& tray_id, const Menu& menu, const std::string& click_item, GtkWidget** click) {
    GtkWidget* shell = gtk_menu_new();
    for (const auto& entry : menu) {
        GtkWidget* widget = nullptr;
        switch (entry.kind) {
            case MenuItem::Kind::separator:
                widget = gtk_separator_menu_item_new();
                break;
            case MenuItem::Kind::submenu:
                widget = gtk_menu_item_new_with_mnemonic(entry.label.c_str());
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build(tray_id, entry.items, click_item, click));
                break;
            case MenuItem::Kind::item:
                widget = gtk_menu_item_new_with_mnemonic(entry.label.c_str());
                g_signal_connect_data(
                    widget, "activate", G_CALLBACK(on_activate), new Activation{tray_id, entry.id},
                    [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags(0));
                if (!click_item.empty() && entry.id == click_item && !*click) *click = widget;
                break;
        }
        gtk_widget_set_sensitive(widget, entry.enabled);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
    }
    gtk_widget_show_all(shell);
    return shell;
}

// Gives the icon this menu. A middle click (SecondaryActivate) is handled by the library
// itself: it activates the target item, which must belong to the current menu.
void attach(AppIndicator* indicator, const std::string& tray_id, const Menu& menu, const std::string& click_item) {
    GtkWidget* click = nullptr;
    GtkWidget* widget = build(tray_id, menu, click_item, &click);
    app_indicator_set_menu(indicator, GTK_MENU(widget));
    app_indicator_set_secondary_activate_target(indicator, click);
}

// The indicator takes its image from a file: write the icon where the session keeps
// its runtime files.
Result<std::string> icon_file(std::string_view id, assets::Bytes png) {
    const char* runtime = g_get_user_runtime_dir();
    fs::path dir = fs::path(runtime && *runtime ? runtime : g_get_tmp_dir()) / "corvane";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return error(fmt::format("couldn't write the tray icon: {}", ec.message()));
    const fs::path path = dir / fmt::format("corvane-tray-{}.png", id);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.close();
    if (!out) return error("couldn't write the tray icon");
    return path.string();
}

}  // namespace

Status create(TraySettings settings) {
    if (!on_main_thread()) return error("the tray is built on the main thread only");
    if (icons.contains(settings.id)) return error(fmt::format("a tray icon with the id {} exists", settings.id));
    std::string indicator_id = "corvane-" + settings.id;
    // Before the indicator exists: the library then finds the session connection made,
    // rather than racing this call for it.
    const bool clickable = !settings.click_item.empty() && take_activations();
    AppIndicator* indicator = nullptr;
    if (!settings.icon_png.empty()) {
        auto file = icon_file(settings.id, settings.icon_png);
        if (!file) return error(file.error());
        // The image by its full path, with no icon theme path: given a theme path, the
        // library's own fallback icon (a desktop without a tray host) reads past the end
        // of the theme's search path.
        indicator = app_indicator_new(indicator_id.c_str(), file->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    } else {
        indicator = app_indicator_new(indicator_id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    }
    if (!indicator) return error("couldn't create the tray icon");
    app_indicator_set_title(indicator, settings.title.c_str());
    attach(indicator, settings.id, settings.menu, settings.click_item);
    if (clickable) {
        std::lock_guard lock(activation_mutex);
        tray_of_path[item_path(indicator_id)] = settings.id;
    }
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    icons.emplace(settings.id, Icon{indicator, std::move(settings.on_menu), std::move(settings.click_item)});
    return {};
}

Status set_menu(std::string_view id, const Menu& menu) {
    if (!on_main_thread()) return error("the tray is changed on the main thread only");
    auto it = icons.find(id);
    if (it == icons.end()) return error(fmt::format("no tray icon with the id {}", id));
    attach(it->second.indicator, it->first, menu, it->second.click_item);
    return {};
}

bool exists(std::string_view id) { return on_main_thread() && icons.contains(id); }

}  // namespace corvane::shell::tray

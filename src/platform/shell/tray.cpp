#include "platform/shell/tray.hpp"

#include <fmt/format.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "platform/shell/shell.hpp"

namespace corvane::shell::tray {
namespace {

namespace fs = std::filesystem;

struct Icon {
    AppIndicator* indicator = nullptr;
    std::function<void(const std::string&)> on_menu;
};

std::map<std::string, Icon, std::less<>> icons;

struct Activation {
    std::string tray_id;
    std::string item_id;
};

void on_activate(GtkMenuItem*, gpointer data) {
    auto* activation = static_cast<Activation*>(data);
    auto it = icons.find(activation->tray_id);
    if (it != icons.end() && it->second.on_menu) it->second.on_menu(activation->item_id);
}

GtkWidget* build(const std::string& tray_id, const Menu& menu) {
    GtkWidget* shell = gtk_menu_new();
    for (const auto& entry : menu) {
        GtkWidget* widget = nullptr;
        switch (entry.kind) {
            case MenuItem::Kind::separator:
                widget = gtk_separator_menu_item_new();
                break;
            case MenuItem::Kind::submenu:
                widget = gtk_menu_item_new_with_mnemonic(entry.label.c_str());
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build(tray_id, entry.items));
                break;
            case MenuItem::Kind::item:
                widget = gtk_menu_item_new_with_mnemonic(entry.label.c_str());
                g_signal_connect_data(
                    widget, "activate", G_CALLBACK(on_activate), new Activation{tray_id, entry.id},
                    [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags(0));
                break;
        }
        gtk_widget_set_sensitive(widget, entry.enabled);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
    }
    gtk_widget_show_all(shell);
    return shell;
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
    app_indicator_set_menu(indicator, GTK_MENU(build(settings.id, settings.menu)));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    icons.emplace(settings.id, Icon{indicator, std::move(settings.on_menu)});
    return {};
}

Status set_menu(std::string_view id, const Menu& menu) {
    if (!on_main_thread()) return error("the tray is changed on the main thread only");
    auto it = icons.find(id);
    if (it == icons.end()) return error(fmt::format("no tray icon with the id {}", id));
    app_indicator_set_menu(it->second.indicator, GTK_MENU(build(std::string(id), menu)));
    return {};
}

bool exists(std::string_view id) { return on_main_thread() && icons.contains(id); }

}  // namespace corvane::shell::tray

#pragma once
// The tray icon (StatusNotifierItem through libayatana-appindicator3) and its menu.
// Main thread only; the menu's handler runs there too.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/shell/assets.hpp"

namespace corvane::shell::tray {

struct MenuItem {
    enum class Kind { item, separator, submenu };
    Kind kind = Kind::item;
    std::string id;  // reported to the handler when the item is chosen
    // Mnemonic text, as tray hosts read it: "_" marks an access key, "__" shows one "_".
    std::string label;
    bool enabled = true;
    std::vector<MenuItem> items;  // of a submenu

    static MenuItem item(std::string id, std::string label, bool enabled = true) {
        return {Kind::item, std::move(id), std::move(label), enabled, {}};
    }
    static MenuItem separator() { return {Kind::separator, {}, {}, true, {}}; }
    static MenuItem submenu(std::string label, std::vector<MenuItem> items, bool enabled) {
        return {Kind::submenu, {}, std::move(label), enabled, std::move(items)};
    }
};

using Menu = std::vector<MenuItem>;

struct TraySettings {
    std::string id;
    std::string title;
    assets::Bytes icon_png;  // empty: no image
    Menu menu;
    std::function<void(const std::string& item_id)> on_menu;
    // The menu item that a click on the icon itself chooses, with any mouse button the
    // tray host reports (left: Activate; middle: SecondaryActivate); "" for none. The
    // right button opens the menu.
    std::string click_item;
};

// Creates the icon; it lives until the program ends.
Status create(TraySettings settings);
// Replaces the menu of the icon with this id.
Status set_menu(std::string_view id, const Menu& menu);
bool exists(std::string_view id);

}  // namespace corvane::shell::tray

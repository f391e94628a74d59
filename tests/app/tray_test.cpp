#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/tray.hpp"

using corvane::shell::tray::Menu;
using corvane::shell::tray::MenuItem;

namespace {

std::vector<std::string> choice_ids(const Menu& menu) {
    std::vector<std::string> ids;
    for (const auto& item : menu) {
        if (item.kind == MenuItem::Kind::item && item.enabled) ids.push_back(item.id);
        auto inner = choice_ids(item.items);
        ids.insert(ids.end(), inner.begin(), inner.end());
    }
    return ids;
}

// What a user meets in the menu, whatever its current entries: the window and Quit can
// always be reached, a submenu with nothing in it cannot be opened, and separators only
// stand between entries.
void expect_usable(const Menu& menu) {
    auto ids = choice_ids(menu);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "show"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "quit"), ids.end());
    ASSERT_FALSE(menu.empty());
    EXPECT_NE(menu.front().kind, MenuItem::Kind::separator);
    EXPECT_NE(menu.back().kind, MenuItem::Kind::separator);
    for (std::size_t i = 0; i < menu.size(); ++i) {
        const auto& item = menu[i];
        if (item.kind == MenuItem::Kind::separator && i > 0) {
            EXPECT_NE(menu[i - 1].kind, MenuItem::Kind::separator) << "two separators at " << i;
        }
        if (item.kind != MenuItem::Kind::separator) {
            EXPECT_FALSE(item.label.empty()) << i;
        }
        if (item.kind == MenuItem::Kind::submenu && item.items.empty()) {
            EXPECT_FALSE(item.enabled) << item.label << " opens on nothing";
        }
    }
}

TEST(TrayMenu, WithoutDevicesOpenAndQuitAreReachableAndNoSubmenuOpensOnNothing) {
    expect_usable(corvane::app::tray_menu(corvane::AppState(corvane::Config{})));
}

}  // namespace

#include <gtest/gtest.h>

#include "send/tray.hpp"

using corvane::shell::tray::MenuItem;

TEST(TrayMenu, WithoutDevicesOffersOpenAndQuitAndDisabledSubmenus) {
    auto menu = corvane::send::tray::menu();
    struct Row {
        MenuItem::Kind kind;
        const char* id;
        const char* label;
        bool enabled;
    };
    const Row rows[] = {
        {MenuItem::Kind::item, "show", "Open Corvane", true},
        {MenuItem::Kind::separator, "", "", true},
        {MenuItem::Kind::submenu, "", "Send clipboard to\u2026", false},
        {MenuItem::Kind::submenu, "", "Send a file to\u2026", false},
        {MenuItem::Kind::submenu, "", "Ring\u2026", false},
        {MenuItem::Kind::separator, "", "", true},
        {MenuItem::Kind::item, "quit", "Quit", true},
    };
    ASSERT_EQ(menu.size(), std::size(rows));
    for (std::size_t i = 0; i < menu.size(); ++i) {
        EXPECT_EQ(menu[i].kind, rows[i].kind) << i;
        EXPECT_EQ(menu[i].id, rows[i].id) << i;
        EXPECT_EQ(menu[i].label, rows[i].label) << i;
        EXPECT_EQ(menu[i].enabled, rows[i].enabled) << i;
        EXPECT_TRUE(menu[i].items.empty()) << i;
    }
}

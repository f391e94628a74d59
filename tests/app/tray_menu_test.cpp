// The tray menu as a pure model of the targets and the ringing state.
#include <gtest/gtest.h>

#include "app/tray.hpp"

using namespace corvane;
using send::Device;
using shell::tray::MenuItem;

namespace {

// One line per entry: "item id label", "-", "submenu label (off)" followed by its items
// indented.
std::vector<std::string> lines(const shell::tray::Menu& menu, const std::string& indent = "") {
    // Entries are walked in menu order; a submenu's own line comes first and its items follow it,
    // so the nesting shows only through the added indent.
    std::vector<std::string> out;
    for (const auto& m : menu) {
        // The " (off)" mark goes on items and submenu labels but never on a separator, so a
        // disabled separator still prints as a bare "-".
        std::string off = m.enabled ? "" : " (off)";
        switch (m.kind) {
            case MenuItem::Kind::separator:
                out.push_back(indent + "-");
                break;
            case MenuItem::Kind::item:
                out.push_back(indent + m.id + " " + m.label + off);
                break;
            case MenuItem::Kind::submenu: {
                out.push_back(indent + m.label + off);
                // The recursion adds two spaces per level, so an item two submenus deep would
                // start with four spaces.
                for (auto& line : lines(m.items, indent + "  ")) out.push_back(line);
                break;
            }
        }
    }
    return out;
}

}  // namespace

TEST(TrayMenu, Cases) {
    struct Case {
        std::vector<Device> targets;
        bool ringing;
        std::vector<std::string> want;
    };
    // Expected output from the table: "my_phone" prints as "my__phone"; the web target prints as
    // "Browser (Send page)" and stays out of Ring; with ringing true, "Stop ringing" is put before
    // "Open Corvane".
    const Case cases[] = {
        {{},
         false,
         {"show Open Corvane", "-", "Send clipboard to\u2026 (off)", "Send a file to\u2026 (off)", "Ring\u2026 (off)",
          "-", "quit Quit"}},
        {{{"p1", "Pixel", "phone", true, true, false}, {"b1", "Firefox", "web", true, true, false}},
         false,
         {"show Open Corvane", "-", "Send clipboard to\u2026", "  clip:p1 Pixel  \u25CF",
          "  clip:b1 Browser (Send page)", "Send a file to\u2026", "  file:p1 Pixel  \u25CF",
          "  file:b1 Browser (Send page)", "Ring\u2026", "  ring:p1 Pixel  \u25CF", "-", "quit Quit"}},
        {{{"a:b:c", "my_phone", "Phone", false, false, false},
          {"d", "Tower", "desktop", false, true, false},
          {"t", "TV", "tv", true, true, false}},
         true,
         {"stopring Stop ringing", "show Open Corvane", "-", "Send clipboard to\u2026", "  clip:a:b:c my__phone",
          "  clip:d Tower", "  clip:t TV  \u25CF", "Send a file to\u2026", "  file:a:b:c my__phone", "  file:d Tower",
          "  file:t TV  \u25CF", "Ring\u2026", "  ring:d Tower", "-", "quit Quit"}},
    };
    // Whole line lists are compared, so a wrong order, a missing entry or an extra entry each
    // fails the case.
    for (const auto& c : cases) EXPECT_EQ(lines(app::tray_menu_of(c.targets, c.ringing)), c.want);
}

TEST(TrayMenu, BeforeTheDevicesLoadTheMenuHasNoDevices) {
    // A fresh AppState has no targets yet, so this menu should match the first table case.
    auto menu = app::tray_menu(AppState(Config{}));
    ASSERT_EQ(menu.size(), 7u);
    EXPECT_EQ(menu[0].id, "show");
    // Indices 2 to 4 are the three send and ring submenus, after "show" at 0 and the separator at
    // 1; all three must be disabled.
    for (std::size_t i : {2, 3, 4}) EXPECT_FALSE(menu[i].enabled);
}

/*
 * Writes small power_supply trees into a temporary folder and checks how battery() folds them into
 * one reading. Only batteries whose scope is not Device count. The level is the truncated mean of
 * the readable capacities, capped at 100. Charging is set by a battery status of exactly
 * "Charging" or "Full", or by an online non-battery supply. Unreadable files, FIFOs and oversized
 * files are skipped without blocking.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "automations/os/probes.hpp"
#include "support/fifo.hpp"
#include "support/temp_home.hpp"

namespace corvane::automations::os {
namespace {

namespace fs = std::filesystem;
using Supply = std::map<std::string, std::string>;  // attribute file -> content

// A /sys/class/power_supply of our own.
fs::path supplies(const fs::path& root, const std::map<std::string, Supply>& tree) {
    // Each supply becomes a folder and each attribute a file holding exactly the given text,
    // newline or not.
    const fs::path dir = root / "power_supply";
    fs::create_directories(dir);
    for (const auto& [name, attributes] : tree) {
        fs::create_directories(dir / name);
        for (const auto& [file, content] : attributes) std::ofstream(dir / name / file) << content;
    }
    return dir;
}

// Worked example for the first case: (80 + 41) / 2 = 60.5, read as 60. The AC supply is offline,
// so charging comes from BAT1 being Full.
TEST(Battery, Readings) {
    struct Case {
        const char* what;
        std::map<std::string, Supply> tree;
        std::optional<Battery> want;
    } cases[] = {
        {"two batteries, one full",
         {{"BAT0", {{"type", "Battery\n"}, {"capacity", "80\n"}, {"status", "Discharging\n"}}},
          {"BAT1", {{"type", "Battery\n"}, {"capacity", "41\n"}, {"status", "Full\n"}}},
          {"AC", {{"type", "Mains\n"}, {"online", "0\n"}}}},
         Battery{.charging = true, .level = 60}},
        {"over 100 counts as 100",
         {{"BAT0", {{"type", "Battery"}, {"capacity", "104"}, {"status", "Discharging"}}}},
         Battery{.charging = false, .level = 100}},
        {"a mouse battery only",
         {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "70"}, {"status", "Charging"}}}},
         std::nullopt},
        {"charging battery without capacity",
         {{"BAT0", {{"type", "Battery"}, {"status", "Charging"}}},
          {"BAT1", {{"type", "Battery"}, {"capacity", "50"}, {"status", "Discharging"}}}},
         Battery{.charging = true, .level = 50}},
        {"mains online without battery", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, std::nullopt},
        {"lower-case status",
         {{"BAT0", {{"type", "Battery"}, {"capacity", "10"}, {"status", "charging"}}}},
         Battery{.charging = false, .level = 10}},
        {"USB-C power online",
         {{"BAT0", {{"type", "Battery"}, {"capacity", "+33"}, {"status", "Discharging"}}},
          {"ucsi", {{"type", "USB_C"}, {"online", " 1 \n"}}}},
         Battery{.charging = true, .level = 33}},
        {"unreadable capacity", {{"BAT0", {{"type", "Battery"}, {"capacity", "12%"}}}}, std::nullopt},
        {"system scope counts",
         {{"BAT0", {{"type", "Battery"}, {"scope", "System"}, {"capacity", "5"}, {"status", "Discharging"}}}},
         Battery{.charging = false, .level = 5}},
    };
    // A fresh TempHome per case keeps one case's supplies out of the next.
    for (const auto& c : cases) {
        test::TempHome home;
        auto got = battery(supplies(home.root(), c.tree));
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
        if (!got) continue;
        EXPECT_EQ(got->level, c.want->level) << c.what;
        EXPECT_EQ(got->charging, c.want->charging) << c.what;
    }
}

// BAT1's type is a FIFO and BAT2's capacity file is over 1 MiB. Both are skipped, leaving only
// BAT0's 40. The FIFO is released afterwards so no reader stays blocked.
TEST(Battery, ASupplyThatCannotBeReadIsSkippedWithoutWaiting) {
    test::TempHome home;
    const fs::path dir = supplies(home.root(), {{"BAT0", {{"type", "Battery"}, {"capacity", "40"}}},
                                                {"BAT1", {{"capacity", "90"}}},
                                                {"BAT2", {{"type", "Battery"}}}});
    test::make_fifo(dir / "BAT1" / "type");
    std::ofstream(dir / "BAT2" / "capacity") << "80" << std::string(1024 * 1024, ' ');
    auto got = test::finished<std::optional<Battery>>([dir] { return battery(dir); });
    test::release_fifo(dir / "BAT1" / "type");
    ASSERT_TRUE(got) << "the reading waited on the FIFO";
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ((*got)->level, 40);
}

// A supply folder that does not exist gives no reading.
TEST(Battery, MissingFolder) {
    test::TempHome home;
    EXPECT_FALSE(battery(home.root() / "none").has_value());
}

}  // namespace
}  // namespace corvane::automations::os

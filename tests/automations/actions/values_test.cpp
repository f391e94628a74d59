/*
 * Checks value_names, which chooses from an action's fields param the device values that a Config
 * allows reading. Also checks read_values, which queries injectable ValueSources for those names
 * and builds a JSON object, summed up by values_message.
 */
#include <gtest/gtest.h>

#include "automations/actions/values.hpp"

namespace corvane::automations::actions {
namespace {

using nlohmann::json;
using Names = std::vector<std::string>;

// Without a fields array, every value except clipboard is read. Names must match exactly, and
// duplicates pass through. clipboard needs share_clipboard, and a "value:" entry in
// automations_off removes that value.
TEST(Values, WhichNamesAreRead) {
    Config c;
    const Names all_but_clipboard = {"active_app", "idle_seconds", "volume", "name", "os", "battery", "charging"};
    EXPECT_EQ(value_names(json::object(), c), all_but_clipboard);
    EXPECT_EQ(value_names({{"fields", "battery"}}, c), all_but_clipboard);
    EXPECT_EQ(value_names({{"fields", json::array()}}, c), Names{});
    EXPECT_EQ(value_names({{"fields", {1, true}}}, c), Names{});
    EXPECT_EQ(value_names({{"fields", {"OS", " os"}}}, c), Names{});
    EXPECT_EQ(value_names({{"fields", {"os", "os"}}}, c), (Names{"os", "os"}));
    EXPECT_EQ(value_names({{"fields", {"clipboard"}}}, c), Names{});
    c.share_clipboard = true;
    EXPECT_EQ(value_names({{"fields", {"clipboard"}}}, c), Names{"clipboard"});
    c.automations_off = {"value:volume"};
    EXPECT_EQ(value_names({{"fields", {"volume", "os"}}}, c), Names{"os"});

    json many = json::array();
    for (int i = 0; i < 20; ++i) many.push_back("x");
    many.push_back("os");
    // With twenty unknown entries ahead of it, os is not read either.
    EXPECT_EQ(value_names({{"fields", many}}, Config{}), Names{});
}

// One battery call supplies both battery and charging. A source that returns an empty optional
// leaves its key out, and os needs no source at all.
TEST(Values, Reading) {
    int battery_reads = 0;
    ValueSources sources;
    sources.active_app = [] { return std::optional<std::string>("Firefox"); };
    sources.volume = [] { return std::optional<std::int64_t>(0); };
    sources.clipboard = [] { return std::optional<std::string>(); };
    sources.host_name = [] { return std::string("desk"); };
    sources.battery = [&] {
        ++battery_reads;
        return std::optional<std::pair<bool, int>>({true, 57});
    };
    auto values = read_values(
        {"active_app", "idle_seconds", "volume", "clipboard", "name", "os", "battery", "charging"}, 42, sources);
    EXPECT_EQ(values, (json{{"active_app", "Firefox"},
                            {"idle_seconds", 42},
                            {"volume", 0},
                            {"name", "desk"},
                            {"os", "Linux"},
                            {"battery", 57},
                            {"charging", true}}));
    EXPECT_EQ(battery_reads, 1);
    EXPECT_EQ(values_message(values), "Read 7 values");

    sources.battery = [] { return std::optional<std::pair<bool, int>>(); };
    // Without an idle time or a battery reading those keys are absent, and the duplicated os
    // yields one key. The message counts keys and uses the singular for one.
    values = read_values({"idle_seconds", "battery", "os", "os"}, std::nullopt, sources);
    EXPECT_EQ(values, (json{{"os", "Linux"}}));
    EXPECT_EQ(values_message(values), "Read 1 value");
    EXPECT_EQ(values_message(json::object()), "Read 0 values");
}

}  // namespace
}  // namespace corvane::automations::actions

// The watcher's cycles with scripted clocks, probes and subscriptions.
#include "automations/watch/watcher.hpp"

#include <gtest/gtest.h>

#include <map>

namespace corvane::automations::watch {
namespace {

using nlohmann::json;
using Events = std::vector<Event>;
using namespace std::chrono_literals;

// A table with no processes, so app tracking never reports and these tests see only idle, screen,
// battery and startup events.
class EmptyTable : public desktop::ProcessTable {
public:
    void refresh() override {}
    void refresh_pid(std::uint32_t) override {}
    std::vector<const desktop::RunningProcess*> processes() const override { return {}; }
    const desktop::RunningProcess* find(std::uint32_t) const override { return nullptr; }
};

// Scripted hooks and probes; subs is copied by each subscriptions call, fresh is taken once by
// take_fresh, and samples records every idle_sample call.
struct World {
    std::map<std::string, json> subs;
    bool fresh = false;
    Events events;
    std::vector<std::optional<std::uint64_t>> samples;
    std::optional<std::tuple<bool, bool, bool>> flags;
    int subscription_copies = 0;

    std::optional<std::uint64_t> idle;
    // Probe values the tests change between cycles; the screen starts unlocked and the battery
    // starts uncharged at 50.
    std::optional<bool> locked = false;
    std::optional<os::Battery> battery = os::Battery{false, 50};
    int battery_reads = 0;
    std::int64_t wall = 1'700'000'000;
    std::chrono::steady_clock::time_point mono{};

    // With idle_source false the idle probe is left unset; sleep does nothing, so cycles run at
    // once.
    Watcher make(bool idle_source = true) {
        WatchHooks h;
        h.subscriptions = [this] {
            ++subscription_copies;
            // The subscription set is copied when called, so later edits to subs show only in the
            // next cycle's copy.
            return Subscribed([copy = subs](const std::string& kind) -> std::optional<json> {
                auto it = copy.find(kind);
                if (it == copy.end()) return std::nullopt;
                return it->second;
            });
        };
        h.report = [this](const Event& e) { events.push_back(e); };
        h.take_fresh = [this] { return std::exchange(fresh, false); };
        h.idle_sample = [this](std::optional<std::uint64_t> s) { samples.push_back(s); };
        h.ready = [this](bool i, bool s, bool b) { flags = std::tuple{i, s, b}; };
        WatchProbes p;
        if (idle_source) p.idle = [this] { return idle; };
        p.screen_locked = [this] { return locked; };
        p.battery = [this] {
            ++battery_reads;
            return battery;
        };
        p.wall_s = [this] { return wall; };
        p.monotonic = [this] { return mono; };
        p.sleep = [](std::chrono::milliseconds) {};
        ProcsWorld procs{[] { return std::make_unique<EmptyTable>(); }, [] { return std::vector<os::InstalledApp>{}; },
                         [] { return std::chrono::steady_clock::time_point{}; }};
        return Watcher(std::move(h), std::move(p), std::move(procs));
    }
    // Two seconds of both clocks, or a suspend of `slept` (only the wall clock moves).
    void pass(std::chrono::seconds slept = 0s) {
        // The wall clock gains the suspend while the monotonic clock gains only 2 s, so woke sees
        // a gap of exactly slept.
        wall += 2 + slept.count();
        mono += 2s;
    }
    Events take() { return std::exchange(events, {}); }
};

TEST(WatcherTest, StartUpProbeSetsTheFlagsOnce) {
    World w;
    w.battery.reset();
    Watcher watcher = w.make(false);
    watcher.start();
    // No idle probe, a screen probe, and no battery at start give these three flags.
    EXPECT_EQ(w.flags, (std::tuple{false, true, false}));
    // Without a battery at start, the battery is never read again.
    w.battery = os::Battery{true, 80};
    w.subs["charging"] = json::object();
    const int reads = w.battery_reads;
    for (int i = 0; i < 30; ++i) {
        w.pass();
        watcher.cycle();
    }
    EXPECT_EQ(w.battery_reads, reads);
    EXPECT_TRUE(w.take().empty());
    // One idle sample per cycle, empty since there is no idle source.
    EXPECT_EQ(w.samples.size(), 30u);
    EXPECT_EQ(w.samples.back(), std::nullopt);
}

TEST(WatcherTest, SuspendReportsStartupOnce) {
    struct Step {
        std::chrono::seconds slept;
        bool subscribed;
        std::size_t events;
    };
    // A 600 s or 121 s suspend reports startup once; 120 s is within the threshold, and an
    // unsubscribed kind reports nothing.
    const std::vector<Step> steps = {
        {0s, true, 0}, {600s, true, 1}, {0s, true, 0}, {120s, true, 0}, {121s, true, 1}, {600s, false, 0},
    };
    World w;
    Watcher watcher = w.make();
    watcher.start();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].subscribed) w.subs["startup"] = json::object();
        else w.subs.erase("startup");
        w.pass(steps[i].slept);
        watcher.cycle();
        Events got = w.take();
        EXPECT_EQ(got.size(), steps[i].events) << "step " << i;
        if (!got.empty()) {
            EXPECT_EQ(got[0], (Event{"startup", json{{"woke", true}}, false}));
        }
    }
}

TEST(WatcherTest, IdleScreenAndBatteryInOneCycleOrder) {
    World w;
    w.subs = {{"idle", json{{"minutes", {1}}}},
              {"screen", json::object()},
              {"battery_level", json{{"levels", {20}}}},
              {"charging", json::object()}};
    Watcher watcher = w.make();
    watcher.start();
    w.idle = 0;
    // Fresh subscriptions make this cycle a sync, so each subscribed kind reports its state with
    // initial set, in the order idle, screen, battery_level, charging.
    w.fresh = true;
    w.pass();
    watcher.cycle();
    EXPECT_EQ(w.take(), (Events{{"idle", json{{"minutes", 0}}, true},
                                {"screen", json{{"state", "unlocked"}}, true},
                                {"battery_level", json{{"charging", false}, {"level", 50}}, true},
                                {"charging", json{{"charging", false}, {"source", ""}}, true}}));
    // Unplugged charger noticed on the 15th cycle; the battery is not read in between.
    w.battery = os::Battery{true, 19};
    // 61 s passes the 1-minute mark, and 19 is below the level 20.
    w.idle = 61;
    w.locked = true;
    for (int i = 2; i <= 15; ++i) {
        w.pass();
        watcher.cycle();
    }
    EXPECT_EQ(w.take(), (Events{{"idle", json{{"minutes", 1}}, false},
                                {"screen", json{{"state", "locked"}}, false},
                                {"battery_level", json{{"charging", true}, {"level", 19}}, false},
                                {"charging", json{{"charging", true}, {"source", "ac"}}, false}}));
    EXPECT_EQ(w.battery_reads, 3);  // start, first cycle, 15th cycle
}

TEST(WatcherTest, UnsubscribedScreenForgetsItsBaseline) {
    World w;
    Watcher watcher = w.make();
    watcher.start();
    w.subs["screen"] = json::object();
    w.pass();
    watcher.cycle();  // baseline: unlocked
    // Unsubscribing drops the screen baseline, so the lock made meanwhile is never reported.
    w.subs.erase("screen");
    w.locked = true;
    w.pass();
    watcher.cycle();
    w.subs["screen"] = json::object();
    w.pass();
    watcher.cycle();  // a new baseline, no event
    EXPECT_TRUE(w.take().empty());
    w.locked = false;
    w.pass();
    watcher.cycle();
    EXPECT_EQ(w.take(), (Events{{"screen", json{{"state", "unlocked"}}, false}}));
}

}  // namespace
}  // namespace corvane::automations::watch

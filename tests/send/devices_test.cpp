// The device list: strict reading, storing, the loop against the fake service, and the
// order and names of targets.
#include <gtest/gtest.h>

#include "send/devices.hpp"
#include "signed_in.hpp"
#include "support/fake_service.hpp"
#include "support/run.hpp"
#include "support/running_task.hpp"

using namespace corvane;
using namespace std::chrono_literals;
using send::Device;

namespace {

// Builds a Device whose name falls back to the id when none is given; the fields run id, name,
// kind, online, can_receive, self (the order to_json writes), and can_receive is always false
// here.
Device dev(std::string id, std::string kind, bool online, bool self = false, std::string name = "") {
    return Device{id, name.empty() ? id : name, std::move(kind), online, false, self};
}

// The fixture starts signed in and provides `state` and the fake `service`; load runs load_devices
// to completion, so each call is one whole request and reply.
class Devices : public test::SignedIn {
protected:
    Result<std::vector<Device>> load() { return test::run(send::load_devices(state)); }
    // An empty optional means no error is stored.
    std::optional<std::string> last_error() { return state.sends.devices_error.copy(); }
};

// Waits until `done` holds, polling; false after ten seconds.
template <class F>
bool eventually(F done) {
    // The condition is checked before each sleep, so one that already holds returns at once
    // without waiting.
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

}  // namespace

// Unknown keys, at the top ("x") and inside a device ("extra"), are ignored, and a device without
// "online" or "self" still reads.
TEST_F(Devices, ReadsAListWithDefaults) {
    service.on("GET", "/api/transfers/devices",
               test::Reply{.body = R"({"devices":[{"id":"a","name":"Work phone","kind":"phone","extra":[1]}],"x":1})"});
    auto list = load();
    ASSERT_TRUE(list) << list.error();
    // The absent online, can_receive and self fields all read as false.
    std::vector<Device> want{{"a", "Work phone", "phone", false, false, false}};
    EXPECT_EQ(*list, want);
    // The returned list is also what is stored, and a success leaves no error behind.
    EXPECT_EQ(state.sends.devices.copy(), want);
    EXPECT_FALSE(last_error());
}

// Each body breaks one rule: a missing name, a null flag, a repeated key, a number id, a string
// flag, a null or missing list, an array at the top, and text that isn't JSON.
TEST_F(Devices, AnUnreadableReplyKeepsTheOldListAndSetsTheError) {
    const std::vector<Device> old{dev("old", "phone", true)};
    state.sends.devices.set(old);
    const char* bodies[] = {
        R"({"devices":[{"id":"a","kind":"phone"}]})",
        R"({"devices":[{"id":"a","name":"n","kind":"phone","online":null}]})",
        R"({"devices":[{"id":"a","name":"n","name":"m","kind":"phone"}]})",
        R"({"devices":[{"id":1,"name":"n","kind":"phone"}]})",
        R"({"devices":[{"id":"a","name":"n","kind":"phone","self":"yes"}]})",
        R"({"devices":null})",
        R"({})",
        R"([])",
        "not json",
    };
    for (const char* body : bodies) {
        service.once("GET", "/api/transfers/devices", test::Reply{.body = body});
        auto list = load();
        ASSERT_FALSE(list) << body;
        EXPECT_EQ(list.error(), "Corvane sent an answer this app doesn't understand.") << body;
        EXPECT_EQ(last_error(), "Corvane sent an answer this app doesn't understand.");
        // However the reply fails, the list stored before it stays as it was.
        EXPECT_EQ(state.sends.devices.copy(), old);
    }
}

TEST_F(Devices, FailuresAreStoredAndASuccessClearsThem) {
    // A server error is stored with its status code in the message.
    service.once("GET", "/api/transfers/devices", test::Reply{.status = 500});
    EXPECT_FALSE(load());
    EXPECT_EQ(last_error(), "Something went wrong (error 500). Try again.");
    // An empty list is a valid answer, so this load succeeds and clears the earlier error.
    service.once("GET", "/api/transfers/devices", test::Reply{.body = R"({"devices":[]})"});
    EXPECT_TRUE(load());
    EXPECT_FALSE(last_error());
}

TEST_F(Devices, SignedOutIsAFailureToo) {
    // With no token the load fails before any request is made, which the zero request count shows.
    state.config.update([](Config& c) { c.access_token.clear(); });
    auto list = load();
    ASSERT_FALSE(list);
    EXPECT_EQ(last_error(), "Sign in first.");
    EXPECT_EQ(service.request_count(), 0u);
}

// store_devices returns true only when the new list differs from the stored one: the same list
// twice gives false, while a changed flag or a shorter list gives true.
TEST(StoreDevices, ReportsOnlyRealChanges) {
    AppState state{Config{}};
    std::vector<Device> list{dev("a", "phone", true), dev("b", "web", true)};
    EXPECT_TRUE(send::store_devices(state.sends, list));
    EXPECT_FALSE(send::store_devices(state.sends, list));
    list[0].online = false;
    EXPECT_TRUE(send::store_devices(state.sends, list));
    list.pop_back();
    EXPECT_TRUE(send::store_devices(state.sends, list));
    EXPECT_FALSE(send::store_devices(state.sends, list));
}

TEST_F(Devices, TheLoopLoadsAtStartOnEveryPeriodAndAtOnceAfterSignIn) {
    service.on("GET", "/api/transfers/devices",
               test::Reply{.body = R"({"devices":[{"id":"a","name":"n","kind":"x"}]})"});
    state.sends.devices.set({dev("stale", "phone", true)});
    state.config.update([](Config& c) { c.access_token.clear(); });
    // The no-op deleter leaves the state owned by the fixture; the loop is a local of the test
    // body, so it is destroyed before the fixture.
    auto shared = std::shared_ptr<AppState>(&state, [](AppState*) {});
    // A period far beyond the test: every load after the first comes from a wake-up.
    test::RunningTask loop(send::refresh_devices_loop(shared, {.period = 1h}));

    // Signed out: the list empties, nothing is asked.
    ASSERT_TRUE(eventually([&] { return state.sends.devices.copy().empty(); }));
    // Signed out, the loop drops the stale list without asking the service.
    EXPECT_EQ(service.request_count(), 0u);

    // Sign-in fires the wake-up: the list is asked for at once.
    state.config.update([](Config& c) { c.access_token = "old"; });
    // With a one-hour period only this wake-up can cause the request that follows.
    state.sends.refresh.fire();
    ASSERT_TRUE(service.wait_for_requests(1));
    // The stored list becomes the single device "a" from the reply.
    ASSERT_TRUE(eventually([&] { return state.sends.devices.copy().size() == 1; }));
}

TEST_F(Devices, TheLoopReloadsEveryPeriod) {
    service.on("GET", "/api/transfers/devices", test::Reply{.body = R"({"devices":[]})"});
    auto shared = std::shared_ptr<AppState>(&state, [](AppState*) {});
    test::RunningTask loop(send::refresh_devices_loop(shared, {.period = 50ms}));
    // Three requests within the default wait show passes repeating on the 50 ms period with no
    // wake-up.
    ASSERT_TRUE(service.wait_for_requests(3));
}

TEST_F(Devices, AStalledReplyEndsAndTheLoopGoesOn) {
    // The first reply never comes; the stall guard ends it and the next pass asks again.
    service.once("GET", "/api/transfers/devices", test::Reply{.hang = true});
    service.on("GET", "/api/transfers/devices", test::Reply{.body = R"({"devices":[]})"});
    // The preset error is cleared only by a later successful pass, so its removal proves the loop
    // went on after the stall.
    state.sends.devices_error.set("before");
    auto shared = std::shared_ptr<AppState>(&state, [](AppState*) {});
    test::RunningTask loop(send::refresh_devices_loop(shared, {.period = 50ms, .stall_window = 1s}));
    // The hung first reply must end by the one-second stall window before the second request; the
    // wait allows up to 20 seconds.
    ASSERT_TRUE(service.wait_for_requests(2, 20s));
    ASSERT_TRUE(eventually([&] { return !last_error(); }));
}

TEST(Targets, OrderAndNames) {
    AppState state{Config{}};
    state.sends.devices.set({
        dev("b1", "web", true, false, "Firefox"),
        dev("p1", "phone", false, false, "Pixel"),
        dev("me", "desktop", true, true, "This one"),
        dev("d1", "desktop", true, false, "Tower"),
        dev("b2", "web", false),
        Device{"p2", "", "phone", true, false, false},
    });
    std::vector<std::string> ids;
    for (const auto& d : send::targets(state.sends)) ids.push_back(d.id);
    // The loop result shows: "me" (self) is left out, desktops come before phones and phones
    // before browsers, and within a kind the online device comes before the offline one (p2 before
    // p1, b1 before b2).
    EXPECT_EQ(ids, (std::vector<std::string>{"d1", "p2", "p1", "b1", "b2"}));

    // find_device also finds the self device, and ids match case for case.
    EXPECT_EQ(send::find_device(state.sends, "me")->name, "This one");
    EXPECT_FALSE(send::find_device(state.sends, "ME"));

    // A web device is named "your browser" whatever its stored name, another kind gives its name
    // even when empty (p2), and an unknown id gives "your device"; ring_name instead uses a web
    // device's real name.
    EXPECT_EQ(send::display_name(state.sends, "b1"), "your browser");
    EXPECT_EQ(send::display_name(state.sends, "p1"), "Pixel");
    EXPECT_EQ(send::display_name(state.sends, "p2"), "");
    EXPECT_EQ(send::display_name(state.sends, "gone"), "your device");
    EXPECT_EQ(send::ring_name(state.sends, "b1"), "Firefox");
    EXPECT_EQ(send::ring_name(state.sends, "gone"), "your device");
}

TEST(Targets, DeviceJsonKeepsTheKeyOrder) {
    // The keys appear in field order, not sorted.
    EXPECT_EQ(send::to_json(Device{"i", "n", "phone", true, false, true}).dump(),
              R"({"id":"i","name":"n","kind":"phone","online":true,"can_receive":false,"self":true})");
}

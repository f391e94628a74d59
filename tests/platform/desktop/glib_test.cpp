// Owned connections and typed method calls against a private dbus-daemon.
#include "platform/desktop/glib.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/desktop/session_bus.hpp"
#include "support/session_bus.hpp"

namespace corvane::desktop {
namespace {

// The timeout passed to every call in these tests.
constexpr std::chrono::seconds kTimeout{5};

class Glib : public ::testing::Test {
protected:
    test::SessionBus daemon;

    // On failure, the error is recorded and an empty Bus is returned, so each test stops at its
    // own ASSERT_TRUE(bus).
    Bus connect() {
        auto bus = connect_session_bus();
        EXPECT_TRUE(bus.ok()) << bus.error();
        return bus ? std::move(*bus) : Bus();
    }
};

TEST_F(Glib, CallBuildsArgumentsFromTheMethodAndReturnsTheReply) {
    Bus bus = connect();
    ASSERT_TRUE(bus);
    // call_with builds the arguments from the method's argument signature. Asking for the owner of
    // kBusName answers with kBusName itself.
    auto reply = call_with(bus.get(), kGetNameOwner, kTimeout, kBusName);
    ASSERT_TRUE(reply.ok()) << reply.error();
    const gchar* owner = nullptr;
    // "&s" borrows the string from the reply, so owner is valid only while reply is alive.
    g_variant_get(reply->get(), "(&s)", &owner);
    EXPECT_STREQ(owner, kBusName);
}

TEST_F(Glib, FailedCallsGiveTheErrorText) {
    Bus bus = connect();
    ASSERT_TRUE(bus);
    const std::string prefix = "GDBus.Error:org.freedesktop.DBus.Error.NameHasNoOwner: ";

    // The full error text starts with GDBus's "GDBus.Error:" prefix and the remote error name,
    // followed by the message.
    auto whole = call(bus.get(), kGetNameOwner, arguments(kGetNameOwner, "org.example.Nobody"), kTimeout);
    ASSERT_FALSE(whole.ok());
    ASSERT_TRUE(whole.error().starts_with(prefix)) << whole.error();

    // With ErrorText::remote_message the prefix is stripped, leaving exactly the remainder of the
    // full text.
    auto stripped = call(bus.get(), kGetNameOwner, arguments(kGetNameOwner, "org.example.Nobody"), kTimeout,
                         ErrorText::remote_message);
    ASSERT_FALSE(stripped.ok());
    EXPECT_EQ(stripped.error(), whole.error().substr(prefix.size()));

    // A reply of another type than the method's is an error, not a value to misread.
    constexpr Method wrong_reply{kBusName, kBusPath, kBusName, "GetNameOwner", "(s)", "(u)"};
    auto mistyped = call_with(bus.get(), wrong_reply, kTimeout, kBusName);
    EXPECT_FALSE(mistyped.ok());
}

TEST_F(Glib, ReleasingTheBusClosesItEvenWhileOthersHoldIt) {
    Bus bus = connect();
    ASSERT_TRUE(bus);
    // share adds a second reference to the same connection.
    Object<GDBusConnection> other = share(bus.get());
    EXPECT_FALSE(g_dbus_connection_is_closed(other.get()));
    // Resetting the Bus closes the connection even though another holder still references it, and
    // later calls through that reference fail.
    bus.reset();
    EXPECT_TRUE(g_dbus_connection_is_closed(other.get()));
    EXPECT_FALSE(call(other.get(), kListNames, nullptr, kTimeout).ok());
}

}  // namespace
}  // namespace corvane::desktop

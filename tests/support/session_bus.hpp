#pragma once
// A private dbus-daemon for one test program or fixture. Sets DBUS_SESSION_BUS_ADDRESS
// while it lives, so code under test that opens "the session bus" reaches it.
#include <gio/gio.h>

#include <string>

#include "support/process.hpp"

namespace corvane::test {

class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    const std::string& address() const { return address_; }

private:
    Child daemon_;
    std::string address_;
    std::string previous_;
    bool had_previous_ = false;
};

// A fake peer's own connection to the session bus, kept open when the bus closes it;
// `who` names the fake in the error thrown when it cannot connect.
GDBusConnection* connect_fake_peer(const std::string& who);
// Owns `name` on `connection` without queueing (owning it is the point of a fake);
// throws when another owns it.
void own_name(GDBusConnection* connection, const std::string& name, const std::string& who);

}  // namespace corvane::test

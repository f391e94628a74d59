#pragma once
// A private dbus-daemon for one test program or fixture. Sets DBUS_SESSION_BUS_ADDRESS
// while it lives, so code under test that opens "the session bus" reaches it.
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

}  // namespace corvane::test

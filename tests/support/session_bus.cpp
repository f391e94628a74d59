#include "support/session_bus.hpp"

#include <cstdlib>

namespace corvane::test {

SessionBus::SessionBus() {
    daemon_ = spawn_child({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, true);
    address_ = read_line(daemon_.out_fd, 10000);
    if (const char* prev = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        previous_ = prev;
        had_previous_ = true;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

SessionBus::~SessionBus() {
    if (had_previous_) setenv("DBUS_SESSION_BUS_ADDRESS", previous_.c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    stop_child(daemon_);
}

}  // namespace corvane::test

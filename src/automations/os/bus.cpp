#include "automations/os/bus.hpp"

#include "platform/desktop/session_bus.hpp"

namespace corvane::automations::os {

// Every call yields a new connection, owned by the caller.
Result<Connection> session_bus() { return desktop::connect_session_bus(); }

}  // namespace corvane::automations::os

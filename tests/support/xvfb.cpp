#include "support/xvfb.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <stdexcept>

namespace corvane::test {
namespace {

// True when a client can connect to `display`.
bool answers(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const bool ok = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return ok;
}

}  // namespace

Xvfb::Xvfb() {
    // -displayfd picks a free display number and reports it once the server is ready. When
    // many servers start at once, two may race for one number and the loser can report a
    // display nobody can open: such a server is replaced by a fresh one.
    for (int attempt = 0;; ++attempt) {
        server_ = spawn_child({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, true);
        display_ = ":" + read_line(server_.out_fd, 15000);
        if (answers(display_)) break;
        stop_child(server_);
        if (attempt == 4) throw std::runtime_error("Xvfb: no display could be opened");
    }
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
}

Xvfb::~Xvfb() { stop_child(server_); }

}  // namespace corvane::test

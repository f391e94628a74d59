#include "support/xvfb.hpp"

#include <cstdlib>

namespace corvane::test {

Xvfb::Xvfb() {
    // -displayfd picks a free display number and reports it once the server is ready.
    server_ = spawn_child({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, true);
    display_ = ":" + read_line(server_.out_fd, 15000);
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
}

Xvfb::~Xvfb() { stop_child(server_); }

}  // namespace corvane::test

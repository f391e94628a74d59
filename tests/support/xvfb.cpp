#include "support/xvfb.hpp"

#include <cstdlib>

namespace corvane::test {

Xvfb::Xvfb() {
    // -displayfd picks a free display number and reports it once the server is ready.
    // -noreset: by default the server resets whenever its last client leaves, and a client
    // that connects during the reset is refused ("cannot open display"); a test's first
    // client that comes and goes (a probe, a helper process, a window of a program that
    // ended) would otherwise make the next connection fail at random.
    server_ = spawn_child(
        {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"}, true);
    display_ = ":" + read_line(server_.out_fd, 15000);
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
}

Xvfb::~Xvfb() { stop_child(server_); }

}  // namespace corvane::test

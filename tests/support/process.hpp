#pragma once
// A child process started for a test (dbus-daemon, Xvfb, xclip ...), ended with the fixture.
#include <string>
#include <vector>

namespace corvane::test {

struct Child {
    int pid = -1;
    int out_fd = -1;  // read end of the child's standard output, when captured
};

// Starts argv[0] (looked up on PATH) with its standard output on a pipe when
// capture_stdout is set. Throws on failure.
Child spawn_child(const std::vector<std::string>& argv, bool capture_stdout);

// Reads one line (without the newline) from fd, waiting at most timeout_ms. Throws on time-out.
std::string read_line(int fd, int timeout_ms);

// SIGTERM, then SIGKILL after a short grace period; reaps the child.
void stop_child(Child& child);

}  // namespace corvane::test

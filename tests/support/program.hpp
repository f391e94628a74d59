#pragma once
// The real program started from outside, the way a user's session starts it: the binary
// without arguments, in this process's environment (so set up TempHome, SessionBus, Xvfb
// and the fakes first), standard output to /dev/null and standard error into a file.
//
//   test::TempHome home;  test::SessionBus bus;  test::Xvfb display;
//   test::FakeService svc;
//   test::serve_at_rest(svc);
//   test::write_config(signed_in(svc));
//   test::Program program(home.root() / "program.log");
//   ... wait for what the fakes record ...
//   program.errors();  // its standard error so far, for a failure message
//
// The program runs in a process group of its own (WebKit's helpers join it) and dies with
// the thread that started it, so a crashed test leaves nothing behind. The destructor
// stops the whole group: SIGTERM, then SIGKILL after a grace period.
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.hpp"

namespace corvane::test {

class FakeService;

// The program built beside the tests. A target that starts it depends on the target
// `corvane`, so that it is built first.
std::filesystem::path program_path();

struct ProgramOptions {
    std::filesystem::path binary = program_path();
    // Extra environment for the program, on top of this process's.
    std::vector<std::pair<std::string, std::string>> env{};
    // The program's limit of open descriptors (soft and hard), when given; else this
    // process's.
    std::optional<std::pair<rlim_t, rlim_t>> open_files{};
};

class Program {
public:
    explicit Program(std::filesystem::path stderr_log, ProgramOptions options = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    // Stops the program and every process of its group; safe to call twice.
    void stop();
    // What the program wrote to standard error so far.
    std::string errors() const;

private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
};

// A configuration signed in to the fake service (tokens "acc" and "ref").
Config signed_in(const FakeService& svc);
// Writes desktop.json where the program will read it (XDG_CONFIG_HOME); throws on failure.
void write_config(const Config& config);

// The service's standing replies for a signed-in program at rest: the feed's long poll
// held for `feed_hold` and then answered with nothing, the media state and the heartbeat
// taken, an empty device list. A test scripts its own routes over these.
void serve_at_rest(FakeService& svc, std::chrono::milliseconds feed_hold = std::chrono::seconds(50));

}  // namespace corvane::test

#pragma once
// Running one shell command line for an automation: "sh -c" in the user's home folder,
// both outputs captured together, a time limit after which the command's whole process
// group is stopped. Blocks for as long as the command runs: call it on the blocking pool.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/result.hpp"

namespace corvane::automations::actions {

struct Ran {
    std::string output;      // the end of standard output and error together: at most 2048 bytes, right-trimmed
    std::int64_t code = -1;  // the exit code; -1 after a signal, a stop, or an unknown status
    bool timed_out = false;
};

struct ExecuteTimes {
    std::chrono::milliseconds poll{50};    // between looks at the child
    std::chrono::milliseconds grace{300};  // between TERM and KILL when it ran over
    std::chrono::milliseconds drain{500};  // for the output readers after the end
    std::chrono::milliseconds drain_poll{20};
};

// The bytes one run keeps between reads, and what is left of them when that is passed.
inline constexpr std::size_t kept_bytes = 131072;
inline constexpr std::size_t trimmed_to_bytes = 65536;
inline constexpr std::size_t reported_bytes = 2048;

// Runs `command` with the limit (whole seconds). The error is the system's text when "sh"
// could not be started. Throws when an output reader cannot be started, after the
// command's group has been stopped and reaped.
Result<Ran> execute(const std::string& command, std::chrono::seconds limit, const ExecuteTimes& times = {});

// The end of the collected bytes as reported: UTF-8 (invalid bytes replaced), trailing
// white space removed, then the last 2048 bytes from a character boundary on.
std::string output_tail(std::string_view bytes);

}  // namespace corvane::automations::actions

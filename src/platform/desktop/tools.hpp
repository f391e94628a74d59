#pragma once
// Desktop command-line tools: finding one on PATH, running one for its output, and
// waiting for a started program with a time limit. All of it blocks the calling thread:
// run it on the blocking pool or on a thread of its own.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/spawn.hpp"
#include "platform/result.hpp"

namespace corvane::desktop {

// Whether a regular file named `tool` (symbolic links followed) lies in one of the
// folders of PATH. The executable bit is not looked at; an empty PATH entry means the
// current folder; no PATH means no tool.
bool has(std::string_view tool);

// The time limits of running tools.
struct ToolTimes {
    std::chrono::milliseconds limit = std::chrono::seconds(15);  // a tool that runs longer is stopped
    std::chrono::milliseconds poll = std::chrono::milliseconds(100);
};

// Runs a tool for its output: the program is looked up on PATH, standard input is the
// null device, both outputs are captured, and it runs with LC_ALL=C since callers parse
// what it prints. The result is its standard output (UTF-8, invalid bytes replaced, not
// trimmed) when it exits with 0. Errors: "{program}: {system error}" when it cannot
// start, "{program}: It took too long" when it outlives the limit (its group is stopped),
// "{program} failed: {standard error, trimmed}" for any other ending.
Result<std::string> run(std::string_view program, const std::vector<std::string>& args, const ToolTimes& times = {});

// Starts `command` and waits for it to end. Errors: the system's description when it
// cannot be started or waited for, "It took too long" after `timeout` (its whole group is
// then stopped and reaped). The exit status is handed back as it is.
Result<Exit> wait_child(const Command& command, std::chrono::milliseconds timeout,
                        std::chrono::milliseconds poll = std::chrono::milliseconds(100));

}  // namespace corvane::desktop

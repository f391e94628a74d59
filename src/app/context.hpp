#pragma once
// The program's built-in shell configuration: identity, the main window, the page's
// files, the window icon and which windows may use the shell's page-side commands.
#include <memory>

#include "platform/result.hpp"
#include "platform/shell/shell.hpp"

namespace corvane::app {

// Builds the context; fails only when a built-in value does not parse.
Result<shell::Context> make_context();

// Runs make_context() on a thread of its own with an 8 MiB stack and waits for it. Exits
// the process with status 101 when the thread cannot be created or the builder fails.
// The thread's own stack makes the build independent of the main thread's limit
// (`ulimit -s` may be small): the version check runs std::regex, whose matcher in
// libstdc++ recurses for each character it reads.
std::shared_ptr<const shell::Context> context_or_exit();

}  // namespace corvane::app

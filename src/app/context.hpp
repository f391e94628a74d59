#pragma once
// The program's built-in shell configuration: identity, the main window, the page's
// files, the window icon and which windows may use the shell's page-side commands.
#include <memory>

#include "platform/result.hpp"
#include "platform/shell/shell.hpp"

namespace corvane::main {

// Builds the context; fails only when a built-in value does not parse.
Result<shell::Context> inner();

// Runs inner() on a thread of its own with an 8 MiB stack and waits for it. Exits the
// process with status 101 when the thread cannot be created or the builder fails.
std::shared_ptr<const shell::Context> build_context();

}  // namespace corvane::main

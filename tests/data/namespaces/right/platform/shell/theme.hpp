#pragma once
// A namespace inside the folder's that no folder owns.
namespace corvane::shell::theme {
}  // namespace corvane::shell::theme

#pragma once
// Native file and folder pickers. They block the calling thread until the user is done:
// call them from the blocking pool, never from the main thread (they show the picker
// there and wait for it).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace corvane::shell::dialogs {

// The chosen files; empty when cancelled.
Result<std::vector<std::filesystem::path>> pick_files(std::string title);
// The chosen folder; none when cancelled.
Result<std::optional<std::filesystem::path>> pick_folder(std::string title);

}  // namespace corvane::shell::dialogs

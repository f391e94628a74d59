#pragma once
// The folder "corvane-notifications" that holds the notification icon and downloaded
// pictures, and the one way files are written into it. The folder is private to this
// user: it lives in $XDG_RUNTIME_DIR, or else in a folder of our own in the temporary
// directory, created 0700 and checked to be ours (not a link, not someone else's), so
// no other user can plant or swap the images a notification points at.
#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

namespace corvane::notify {

// Creates what is missing and checks what exists; the error says what was wrong.
Result<std::filesystem::path> pictures_folder();

// Writes `bytes` as the file `name` of that folder and returns its path. The bytes go to
// a new temporary file (created exclusively, so never through a planted link) that is
// then renamed into place: a reader sees the old file or the whole new one.
Result<std::filesystem::path> write_private_file(std::string_view name, std::string_view bytes);

}  // namespace corvane::notify

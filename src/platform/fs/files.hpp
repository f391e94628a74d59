#pragma once
// Small-file writing that never leaves a half-written file behind.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace corvane::fs {

// The whole content of a file; the error is the system's own description (a folder in
// its place reads as "Is a directory"). Never throws for a bad file.
Result<std::string> read_file(const std::filesystem::path& path);

// Creates `dir` and every missing parent with `mode` (before the umask); folders that
// already exist keep their mode. The error is the system's own description.
Status create_folders(const std::filesystem::path& dir, mode_t mode);

// Replaces the file at `path` with `data`: a new temporary file in the same folder
// (created exclusively, given `mode`), written, flushed to disk, renamed over `path`,
// then the folder flushed. A reader or a crash sees the old file or the new one, whole.
// On failure the old file is untouched, the temporary file is removed, and the error is
// the system's own description ("Is a directory").
Status write_atomic(const std::filesystem::path& path, std::string_view data, mode_t mode);

}  // namespace corvane::fs

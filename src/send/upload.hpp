#pragma once
// Sending one local file to one of the user's devices. Files up to 90 MiB go in one
// streamed POST; larger ones are created as a resumable upload and sent in PUT parts,
// each naming its offset, with a small retry budget shared by transport failures and
// out-of-step replies. The file is streamed from disk, never read whole.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/app_state.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "send/upload_rules.hpp"

namespace corvane::send {

// Uploads `path` to the device `to`, keeping the progress row `job` (created by the
// caller with total 0) up to date. Success, or the sentence of the failure.
runtime::Task<Status> send_file(AppState& state, std::filesystem::path path, std::string to, std::uint64_t job,
                                UploadTimes timing = {});

}  // namespace corvane::send

namespace corvane::send::texts {
inline constexpr const char* kUnreadableFile = "Couldn't read that file.";
inline constexpr const char* kFolder = "That's a folder, not a file.";
inline constexpr const char* kOutOfStep = "The upload got out of step. Try again.";
}  // namespace corvane::send::texts

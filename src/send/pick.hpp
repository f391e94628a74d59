#pragma once
// Picking files and sending them to a device: the shell's file picker titled after the
// device, then one upload after another, each with its own progress row, stopping at
// the first failure.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/shell.hpp"
#include "send/upload_rules.hpp"

namespace corvane::send {

// The most files one pick sends; the rest are ignored.
inline constexpr std::size_t kMostPicked = 20;

// Opens the file picker for sending to `to` and returns at once; the picked files are
// then sent one after another. From the tray, the outcome is shown in a notification.
void pick_and_send(shell::App app, std::shared_ptr<AppState> state, std::string to, bool from_tray);

// Sends the paths in order, each with its row; the summary ("Sent to {}", "Sent {} files
// to {}") or the first failure's sentence, after which nothing more is sent.
runtime::Task<Result<std::string>> send_files(AppState& state, std::string to, std::vector<std::filesystem::path> paths,
                                              UploadTimes timing = {});

}  // namespace corvane::send

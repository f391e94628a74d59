#pragma once
// The transfer side of the main window in one snapshot, and the save folder's commands.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_state.hpp"
#include "core/send/transfers.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/shell.hpp"

namespace corvane::send {

// The reply of `send_state`; every field a copy.
struct SendState {
    bool signed_in = false;
    std::vector<Device> devices;  // the targets
    std::optional<std::string> devices_error;
    bool ringing = false;
    std::vector<Job> jobs;          // oldest first
    std::deque<Received> received;  // newest first
    std::string save_dir;           // the effective folder
};

// Takes its locks in the one order that every holder of two of them keeps:
// devices_error, jobs, received (the configuration and the device list are copied and
// released before). `ringing` is whether this computer rings now.
SendState send_state(AppState& state, bool ringing);

nlohmann::ordered_json to_json(const Received& item);
nlohmann::ordered_json to_json(const SendState& snapshot);

// The folder picker "Save received files to": the chosen folder as stored in the
// configuration, none when cancelled, or the save's error (the new folder then stays in
// force in memory).
runtime::Task<Result<std::optional<std::string>>> pick_save_dir(shell::App app, std::shared_ptr<AppState> state);

// Back to the default folder, at once; the task ends when the change is saved, with the
// folder's path, or the save's error (the default stays in force in memory).
runtime::Task<Result<std::string>> reset_save_dir(AppState& state);

}  // namespace corvane::send

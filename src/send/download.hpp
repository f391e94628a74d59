#pragma once
// Where a received "file" item goes: the download task.
#include <memory>

#include <nlohmann/json.hpp>

#include "core/app_state.hpp"
#include "core/transfers.hpp"

namespace corvane::send {

// Starts the download of a received file as a task of its own and returns at once.
// `prepared` is the received item (kind "file", no path yet), remembered once the file
// is saved; `item` is the whole feed item, kept for a "Retry" button.
void start_download(std::shared_ptr<AppState> state, Received prepared, nlohmann::json item);

}  // namespace corvane::send

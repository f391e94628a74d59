#include "send/pick.hpp"

#include <fmt/format.h>

#include <thread>

#include "platform/log.hpp"
#include "platform/text/text.hpp"
#include "send/devices.hpp"
#include "send/done_note.hpp"
#include "send/jobs.hpp"
#include "send/picker_turn.hpp"
#include "send/upload.hpp"

namespace corvane::send {

namespace {

runtime::Task<void> send_batch(std::shared_ptr<AppState> state, std::string to,
                               std::vector<std::filesystem::path> paths, bool from_tray);

}  // namespace

runtime::Task<Result<std::string>> send_files(AppState& state, std::string to, std::vector<std::filesystem::path> paths,
                                              UploadTimes timing) {
    // The device list may have changed while the picker was open.
    const std::string device = display_name(state.sends, to);
    for (const auto& path : paths) {
        const std::string name = text::utf8_lossy(path.filename().native());
        const std::uint64_t job = job_start(state, "up", fmt::format("{} to {}", name, device), 0);
        auto slot = co_await state.sends.uploads.take();
        auto sent = co_await send_file(state, path, to, job, timing);
        if (!sent) {
            job_end(state, job, JobResult::failure(sent.error()));
            co_return error(sent.error());
        }
        job_end(state, job, JobResult::success(fmt::format("Sent to {}", device)));
    }
    if (paths.size() == 1) co_return fmt::format("Sent to {}", device);
    co_return fmt::format("Sent {} files to {}", paths.size(), device);
}

namespace {

runtime::Task<void> send_batch(std::shared_ptr<AppState> state, std::string to,
                               std::vector<std::filesystem::path> paths, bool from_tray) {
    auto result = co_await send_files(*state, std::move(to), std::move(paths));
    if (!from_tray) co_return;  // the rows tell the page
    if (result) done_note(*result, "", true);
    else done_note("Couldn't send it", result.error(), false);
}

}  // namespace

void pick_and_send(shell::App app, std::shared_ptr<AppState> state, std::string to, bool from_tray) {
    auto turn = PickerTurn::take();
    if (!turn) return;  // a picker already shows
    std::string title = fmt::format("Send to {}", display_name(state->sends, to));
    auto pick = app.pickers().files;
    // The picker waits for the user on a thread of its own; the caller goes on at once.
    std::thread([turn = std::move(*turn), pick = std::move(pick), title = std::move(title), state = std::move(state),
                 to = std::move(to), from_tray]() mutable {
        auto picked = [&] {
            auto done = std::move(turn);  // given back once the picker has answered
            return pick(title);
        }();
        if (!picked) {
            log::error("send", "the file picker failed: {}", picked.error());
            return;
        }
        if (picked->empty()) return;  // cancelled
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : *picked) {
            // An entry that is no file of this computer is skipped.
            if (auto path = shell::dialogs::local_path(entry)) paths.push_back(std::move(*path));
            if (paths.size() == kMostPicked) break;
        }
        if (paths.empty()) return;
        runtime::spawn("send", send_batch(std::move(state), std::move(to), std::move(paths), from_tray));
    }).detach();
}

}  // namespace corvane::send

/*
 * Builds the snapshot of the transfer side that the page reads, and runs the save-folder commands.
 * send_state copies the configuration, the targets and the three locked lists into a SendState.
 * to_json turns that snapshot into the page's JSON, keeping each list in its stored order.
 * pick_save_dir and reset_save_dir change Config::save_dir through config::update and finish only
 * once the save's outcome is known.
 */
#include "send/state.hpp"

#include "config/config.hpp"
#include "platform/log.hpp"
#include "platform/text/text.hpp"
#include "send/devices.hpp"
#include "send/jobs.hpp"
#include "send/names.hpp"
#include "send/picker_turn.hpp"

namespace corvane::send {
namespace {

// Converted lossily, so a folder whose name is not valid UTF-8 still yields text instead of an
// error.
std::string as_text(const std::filesystem::path& p) { return text::utf8_lossy(p.native()); }

}  // namespace

SendState send_state(AppState& state, bool ringing) {
    const Config config = state.config.copy();
    SendState out;
    out.devices = targets(state.sends);
    // The locks are nested, so the error, the jobs and the received list are read at one moment;
    // the device list is taken outside them.
    state.sends.devices_error.with([&](const std::optional<std::string>& error) {
        out.devices_error = error;
        state.sends.jobs.with([&](const std::vector<Job>& jobs) {
            out.jobs = jobs;
            state.sends.received.with([&](const std::deque<Received>& received) { out.received = received; });
        });
    });
    out.save_dir = as_text(save_dir(config));
    // Reflects only whether the copied configuration holds a non-empty access token.
    out.signed_in = !config.access_token.empty();
    out.ringing = ringing;
    return out;
}

nlohmann::ordered_json to_json(const Received& item) {
    return {{"id", item.id},     {"kind", item.kind}, {"from", item.from}, {"title", item.title},
            {"text", item.text}, {"url", item.url},   {"path", item.path}, {"time", item.time}};
}

nlohmann::ordered_json to_json(const SendState& s) {
    nlohmann::ordered_json devices = nlohmann::ordered_json::array();
    for (const auto& d : s.devices) devices.push_back(to_json(d));
    nlohmann::ordered_json jobs = nlohmann::ordered_json::array();
    for (const auto& j : s.jobs) jobs.push_back(to_json(j));
    nlohmann::ordered_json received = nlohmann::ordered_json::array();
    for (const auto& r : s.received) received.push_back(to_json(r));
    nlohmann::ordered_json out;
    out["signed_in"] = s.signed_in;
    out["devices"] = std::move(devices);
    // When there is no error, the page gets JSON null rather than a missing key.
    out["devices_error"] = s.devices_error ? nlohmann::ordered_json(*s.devices_error) : nlohmann::ordered_json(nullptr);
    out["ringing"] = s.ringing;
    out["jobs"] = std::move(jobs);
    out["received"] = std::move(received);
    out["save_dir"] = s.save_dir;
    return out;
}

runtime::Task<Result<std::optional<std::string>>> pick_save_dir(shell::App app, std::shared_ptr<AppState> state) {
    auto turn = PickerTurn::take();
    if (!turn) co_return std::optional<std::string>{};  // a picker already shows
    auto pick = [folder = app.pickers().folder] { return folder("Save received files to"); };
    auto picked = co_await runtime::blocking(pick);
    // The turn is released as soon as the picker answers, so another picker may open while the
    // choice is still being saved.
    turn.reset();
    // A picker that could not answer is no choice either, as the page sees it; why it
    // failed goes to the log.
    if (!picked) log::error("send", "the folder picker failed: {}", picked.error());
    if (!picked || !*picked) co_return std::optional<std::string>{};
    auto folder = shell::dialogs::local_path(**picked);
    if (!folder) co_return error(folder.error());
    const std::string chosen = as_text(*folder);
    std::string stored;
    // The page is told the value read back from the configuration inside the update, and only
    // after the save has finished.
    auto saving = config::update(*state, [&](Config& c) {
        c.save_dir = chosen;
        stored = c.save_dir;
    });
    const Status saved = co_await config::saved(std::move(saving));
    if (!saved) co_return error(saved.error());
    co_return std::optional<std::string>{stored};
}

namespace {

// Takes the saving and the folder by value, so it owns both once reset_save_dir has returned.
runtime::Task<Result<std::string>> folder_once_saved(config::Saving saving, std::string folder) {
    const Status saved = co_await config::saved(std::move(saving));
    if (!saved) co_return error(saved.error());
    co_return folder;
}

}  // namespace

// Not a coroutine: the change is made on the caller's thread, only the save is awaited.
runtime::Task<Result<std::string>> reset_save_dir(AppState& state) {
    std::string folder;
    auto saving = config::update(state, [&](Config& c) {
        c.save_dir.clear();
        folder = as_text(save_dir(c));
    });
    return folder_once_saved(std::move(saving), std::move(folder));
}

}  // namespace corvane::send

#include "send/send.hpp"

#include <mutex>

#include "platform/log.hpp"

namespace corvane::send {
namespace {

std::mutex cell_mutex;
std::optional<Context> cell;

}  // namespace

std::optional<Context> context() {
    std::lock_guard lock(cell_mutex);
    return cell;
}

void init(shell::App app, std::shared_ptr<AppState> state) {
    {
        std::lock_guard lock(cell_mutex);
        if (!cell) cell = Context{std::move(app), std::move(state)};
    }
    // The ring hook and the device-list loop join with the transfers; until then the
    // device list stays empty.
    log::info("transfers", "transfers are not part of this build; the device list stays empty");
}

}  // namespace corvane::send

/*
 * Holds the once-set context and connects ringing to the notifications and the tray; init fills
 * the cell only when it is empty, and context() copies it out under the lock.
 */
#include "send/send.hpp"

#include <mutex>

#include "notify/service.hpp"
#include "send/devices.hpp"
#include "send/ring.hpp"
#include "send/tray.hpp"

namespace corvane::send {
namespace {

std::mutex cell_mutex;
std::optional<Context> cell;

}  // namespace

std::optional<Context> context() {
    std::lock_guard lock(cell_mutex);
    return cell;
}

void ring_changed() {
    // The key is the one the ringing notification is shown with.
    if (!ring::ringing()) notify::queue(notify::Cmd::Close{"corvane-ring"});
    tray::refresh();
}

void init(shell::App app, std::shared_ptr<AppState> state) {
    {
        std::lock_guard lock(cell_mutex);
        if (!cell) cell = Context{std::move(app), state};
    }
    ring::set_hook(ring_changed);
    runtime::spawn("send", refresh_devices_loop(std::move(state)));
}

}  // namespace corvane::send

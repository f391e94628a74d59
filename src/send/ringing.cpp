// Ringing this computer as the user sees it: the ring, its notification and the window.
#include <fmt/format.h>

#include "notify/action.hpp"
#include "notify/service.hpp"
#include "send/operations.hpp"
#include "send/ring.hpp"

namespace corvane::send {

void ring_here(const std::string& from) {
    ring::start();
    using notify::LocalOperation;
    notify::Cmd::Show note;
    note.key = "corvane-ring";
    note.title = "Ringing";
    note.body = fmt::format("{} is ringing this computer.", from);
    note.target.actions = {notify::Action::local("Stop", LocalOperation::StopRinging{})};
    note.target.local = LocalOperation::StopRinging{};
    note.priority = 5;
    notify::queue(std::move(note));
    show_window();
}

}  // namespace corvane::send

// Sending files is not built yet: the tray's "Send a file to…" items say so. The file
// picker and the uploads replace this file.
#include "platform/log.hpp"
#include "send/pick.hpp"

namespace corvane::send {

void pick_and_send(shell::App, std::shared_ptr<AppState>, std::string to, bool) {
    log::error("send", "sending files is not part of this build; nothing was sent to {}", to);
}

}  // namespace corvane::send

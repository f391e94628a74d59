/*
 * Queues a note under one fixed key, so each result replaces the previous one; failures get
 * priority 3, successes 2.
 */
#include "send/done_note.hpp"

#include "notify/service.hpp"

namespace corvane::send {

void done_note(std::string title, std::string body, bool ok) {
    notify::Cmd::Show note;
    note.key = "corvane-send-result";
    note.title = std::move(title);
    note.body = std::move(body);
    note.priority = ok ? 2 : 3;
    notify::queue(std::move(note));
}

}  // namespace corvane::send

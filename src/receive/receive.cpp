/*
 * Routes each feed "send" entry to its kind's handler and keeps the shared received list.
 * Inbox::handle reads the common fields; clipboard, link and text entries are then remembered and
 * announced, a file entry goes to start_download, and rings go to the Ringer. Each kind compares
 * the entry's age with its own limit: an old clipboard is offered rather than copied, an old link
 * is shown rather than opened, and an old ring is ignored. register_ops wires the notifications'
 * buttons back here, including Retry, which runs the stored item through handle again.
 */
#include "receive/receive.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "notify/clipboard.hpp"
#include "platform/desktop/opener.hpp"
#include "platform/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/text.hpp"
#include "platform/wallclock.hpp"
#include "receive/download.hpp"
#include "receive/open.hpp"
#include "send/links.hpp"

namespace corvane::receive {

using send::web_link;

namespace {

// The longest a clipboard may wait to be copied, a link to be opened, a ring to ring.
constexpr std::int64_t kCopyAge = 299;
// The limits are inclusive: an age of 59 still opens a link, and 60 only shows its note.
constexpr std::int64_t kOpenAge = 59;
constexpr std::int64_t kRingAge = 119;

// The fields every kind shares; the handler fills in its text, url or path.
Received received(const Incoming& in, std::string kind) {
    Received r;
    r.id = in.id;
    r.kind = std::move(kind);
    r.from = in.from;
    r.title = in.title;
    r.time = in.time;
    return r;
}

void on_clipboard(AppState& state, const Incoming& in, const nlohmann::json& item) {
    // A missing or empty text drops the entry: nothing is remembered or shown. Unlike text
    // entries, a clipboard text is kept untrimmed.
    auto text = string_of(item, "text").value_or("");
    if (text.empty()) return;
    Received r = received(in, "clipboard");
    r.text = text;
    remember(state.sends, std::move(r));
    // A copy is tried only for a young entry. If copy_text fails, the offered note with its Copy
    // button is shown instead.
    if (in.age <= kCopyAge && notify::copy_text(text)) {
        notify::queue(copied_note(in, text));
    } else {
        notify::queue(offered_note(in, text));
    }
}

void on_link(AppState& state, const Incoming& in, const nlohmann::json& item) {
    // The link is trimmed before the web_link check, and a non-web link is dropped without a note.
    std::string link(text::trim(string_of(item, "url").value_or("")));
    if (!web_link(link)) return;
    Received r = received(in, "link");
    r.url = link;
    remember(state.sends, std::move(r));
    // open_links is read from a copy of the config, taken on each entry.
    bool open_links = state.config.copy().open_links;
    if (!open_links || in.age > kOpenAge) {
        notify::queue(link_note(in, link));
        return;
    }
    // Only the opener's exit tells whether the link could be opened; waiting for it
    // must not hold up the feed, so it is waited for on the blocking pool.
    runtime::submit_blocking([link, note = link_note(in, link)] {
        // The note is built on the calling thread and captured by value, since `in` does not
        // outlive this call. It is queued only when the opener reports a failure.
        if (auto opened = desktop::open_and_wait(link); !opened) {
            log::warning("send", "couldn't open a received link: {}", opened.error());
            notify::queue(note);
        }
    });
}

void on_text(AppState& state, const Incoming& in, const nlohmann::json& item) {
    // Text entries are trimmed, so one of only blanks counts as empty and is dropped.
    std::string text(text::trim(string_of(item, "text").value_or("")));
    if (text.empty()) return;
    Received r = received(in, "text");
    r.text = text;
    remember(state.sends, std::move(r));
    notify::queue(text_note(in, text));
}

}  // namespace

void remember(Sends& sends, Received item) {
    sends.received.update([&](std::deque<Received>& list) {
        // Erasing before push_front moves a repeated id to the front rather than listing it twice.
        // With 20 entries and a new id the list reaches 21, and the oldest, at the back, is
        // dropped.
        std::erase_if(list, [&](const Received& r) { return r.id == item.id; });
        list.push_front(std::move(item));
        while (list.size() > kMaxReceived) list.pop_back();
    });
}

void forget(Sends& sends, std::string_view id) {
    sends.received.update([&](std::deque<Received>& list) {
        // File entries stay because open_received_item only opens paths found in this list.
        std::erase_if(list, [&](const Received& r) { return r.id == id && r.kind != "file"; });
    });
}

void Inbox::forget(const std::string& id) const { receive::forget(state_->sends, id); }

// The wall clock supplies the time of an entry that has none. An entry without a usable id, or of
// an unknown kind, does nothing.
void Inbox::handle(nlohmann::json item) const {
    auto in = read_incoming(item, wallclock::unix_seconds());
    if (!in) return;
    if (in->kind == "clipboard") {
        on_clipboard(*state_, *in, item);
    } else if (in->kind == "link") {
        on_link(*state_, *in, item);
    } else if (in->kind == "text") {
        on_text(*state_, *in, item);
    } else if (in->kind == "file") {
        // The item is moved into the download, which keeps it for its Retry button.
        start_download(state_, received(*in, "file"), std::move(item));
    } else if (in->kind == "ring") {
        // A ring_stop acts whatever its age, and stop's result is ignored.
        if (in->age <= kRingAge) ringer_.ring_here(in->from);
    } else if (in->kind == "ring_stop") {
        (void)ringer_.stop();
    }
}

void Inbox::register_ops(notify::LocalOps& ops) const {
    using notify::LocalOperation;
    // Links of received items are web links already; others are opened as they are.
    ops.on<LocalOperation::OpenLink>([](const LocalOperation::OpenLink& op) { open_detached(op.link); });
    ops.on<LocalOperation::OpenFile>([](const LocalOperation::OpenFile& op) { open_detached(op.path); });
    ops.on<LocalOperation::ShowInFolder>([](const LocalOperation::ShowInFolder& op) { show_in_folder(op.path); });
    ops.on<LocalOperation::CopyText>([](const LocalOperation::CopyText& op) {
        // A failed copy is only logged; no note is shown.
        if (auto copied = notify::copy_text(op.text); !copied) log::error("send", "couldn't copy: {}", copied.error());
    });
    // The Retry handler holds a copy of this Inbox, which shares the state, so a retried item goes
    // through handle like a fresh delivery.
    ops.on<LocalOperation::RetryReceive>(
        [inbox = *this](const LocalOperation::RetryReceive& op) { inbox.handle(op.item); });
}

}  // namespace corvane::receive

/*
 * Turns each feed item into its effect here. read_incoming checks the item and gathers its id,
 * kind, age, sender and title into an Incoming. handle then branches on kind to copy a clipboard,
 * open a link, show text, start a download or ring. Clipboard, link and text items are recorded
 * through remember, newest first with one entry per id, and announced with notifications whose
 * buttons carry local operations. Age limits keep stale items from acting on their own, so they
 * only notify.
 */
#include "send/receive.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "notify/action.hpp"
#include "notify/clipboard.hpp"
#include "notify/records.hpp"
#include "platform/desktop/opener.hpp"
#include "platform/json/json.hpp"
#include "platform/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/text.hpp"
#include "platform/wallclock.hpp"
#include "send/download.hpp"
#include "send/links.hpp"
#include "send/ring.hpp"
#include "send/send.hpp"

namespace corvane::send {
namespace {

using notify::Action;
using notify::LocalOperation;
using Show = notify::Cmd::Show;

// The longest a clipboard may wait to be copied, a link to be opened, a ring to ring.
constexpr std::int64_t kCopyAge = 299;
// The limits are compared with <=, so a link 59 seconds old still opens and one 60 seconds old
// only notifies.
constexpr std::int64_t kOpenAge = 59;
constexpr std::int64_t kRingAge = 119;

// A string member, or nothing when missing or of another type.
std::optional<std::string> string_of(const nlohmann::json& item, std::string_view key) {
    // sender_name passes a null json when "from" is missing; this check makes that case return
    // nothing.
    if (!item.is_object()) return std::nullopt;
    auto it = item.find(key);
    if (it == item.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// An integer member that fits a signed 64-bit value, or nothing.
std::optional<std::int64_t> integer_of(const nlohmann::json& item, std::string_view key) {
    if (!item.is_object()) return std::nullopt;
    auto it = item.find(key);
    if (it == item.end()) return std::nullopt;
    auto value = json::read<std::int64_t>(*it);
    return value ? std::optional(*value) : std::nullopt;
}

Show note(const Incoming& in, std::string title, std::string body, std::uint8_t priority) {
    Show s;
    // The key is the item's id, so every note built for one item shares a key.
    s.key = in.id;
    s.title = std::move(title);
    s.body = std::move(body);
    s.priority = priority;
    return s;
}

// Only the shared fields are filled; callers add text or url, and for files the download fills in
// the rest.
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
    auto text = string_of(item, "text").value_or("");
    // An empty clipboard is neither recorded nor announced.
    if (text.empty()) return;
    Received r = received(in, "clipboard");
    r.text = text;
    remember(state.sends, std::move(r));
    // Copying is tried only while the item is fresh. A 300-second-old item, or a failed copy, gets
    // the note with a Copy button instead.
    if (in.age <= kCopyAge && notify::copy_text(text)) {
        notify::queue(copied_note(in, text));
    } else {
        notify::queue(offered_note(in, text));
    }
}

void on_link(AppState& state, const Incoming& in, const nlohmann::json& item) {
    // The text is trimmed before the check, so surrounding spaces are accepted. Any other scheme
    // is dropped without being recorded.
    std::string link(text::trim(string_of(item, "url").value_or("")));
    if (!web_link(link)) return;
    Received r = received(in, "link");
    r.url = link;
    remember(state.sends, std::move(r));
    // The setting is read for each link, so a change applies to the next item.
    bool open_links = state.config.copy().open_links;
    if (!open_links || in.age > kOpenAge) {
        notify::queue(link_note(in, link));
        return;
    }
    // Only the opener's exit tells whether the link could be opened; waiting for it
    // must not hold up the feed, so it is waited for on the blocking pool.
    runtime::submit_blocking([link, note = link_note(in, link)] {
        // The note was built beforehand and is queued only when opening fails; a link that opens
        // shows no notification.
        if (auto opened = desktop::open_and_wait(link); !opened) {
            log::warning("send", "couldn't open a received link: {}", opened.error());
            notify::queue(note);
        }
    });
}

void on_text(AppState& state, const Incoming& in, const nlohmann::json& item) {
    // Text that is only whitespace is dropped.
    std::string text(text::trim(string_of(item, "text").value_or("")));
    if (text.empty()) return;
    Received r = received(in, "text");
    r.text = text;
    remember(state.sends, std::move(r));
    notify::queue(text_note(in, text));
}

}  // namespace

std::string sender_name(const nlohmann::json& item) {
    // at() is reached only after contains; a missing "from" becomes null, so every lookup below
    // yields nothing.
    nlohmann::json from = item.is_object() && item.contains("from") ? item.at("from") : nlohmann::json();
    auto kind = string_of(from, "kind");
    // Kind comes before name: a "web" sender is "your browser" even when it has a name.
    if (kind == "web") return "your browser";
    if (kind == "api") return "a script";
    auto name = string_of(from, "name");
    // A name that is only whitespace falls through to "another device"; a kept name is returned
    // untrimmed.
    if (name && !text::trim(*name).empty()) return *name;
    return "another device";
}

std::optional<Incoming> read_incoming(const nlohmann::json& item, std::int64_t now) {
    if (!item.is_object()) return std::nullopt;
    auto id_field = item.find("id");
    if (id_field == item.end()) return std::nullopt;
    // The feed's own id text, so that a "delete" for this item finds it.
    auto id = notify::id_string(*id_field);
    // An id that is missing, unreadable or empty makes the whole item ignored.
    if (!id || id->empty()) return std::nullopt;
    Incoming in;
    in.id = std::move(*id);
    in.kind = string_of(item, "kind").value_or("");
    // A missing age counts as 0, that is fresh, so the item may still copy, open or ring. A
    // missing time becomes now.
    in.age = integer_of(item, "age").value_or(0);
    in.from = sender_name(item);
    in.title = std::string(text::trim(string_of(item, "title").value_or("")));
    in.time = integer_of(item, "time").value_or(now);
    return in;
}

std::string clip(std::string_view text, std::size_t n) {
    // Counts characters, not bytes. clip("abcdef", 3) gives "abc…", with the ellipsis beyond n.
    if (text::count_chars(text) <= n) return std::string(text);
    return std::string(text::first_chars(text, n)) + "\u2026";
}

void remember(Sends& sends, Received item) {
    sends.received.update([&](std::deque<Received>& list) {
        // An entry with the same id is removed first, so a repeated item moves to the front
        // instead of appearing twice; the oldest entries beyond kMaxReceived then fall off the
        // back.
        std::erase_if(list, [&](const Received& r) { return r.id == item.id; });
        list.push_front(std::move(item));
        while (list.size() > kMaxReceived) list.pop_back();
    });
}

void forget(Sends& sends, std::string_view id) {
    sends.received.update([&](std::deque<Received>& list) {
        // File entries stay, so a saved file remains openable through open_received_item after its
        // feed item is deleted.
        std::erase_if(list, [&](const Received& r) { return r.id == id && r.kind != "file"; });
    });
}

void forget(const std::string& id) {
    if (auto ctx = context()) forget(ctx->state->sends, id);
}

Show copied_note(const Incoming& in, const std::string& text) {
    // The body is clipped to 200 characters here; offered and text notes allow 600.
    return note(in, fmt::format("Clipboard from {}", in.from), fmt::format("Copied: {}", clip(text, 200)), 2);
}

Show offered_note(const Incoming& in, const std::string& text) {
    Show s = note(in, fmt::format("Clipboard from {}", in.from), clip(text, 600), 3);
    // The Copy button carries the full text, not the clipped body.
    s.target.actions = {Action::local("Copy", LocalOperation::CopyText{text})};
    return s;
}

Show link_note(const Incoming& in, const std::string& link) {
    std::string body = in.title.empty() ? link : fmt::format("{}\n{}", in.title, link);
    Show s = note(in, fmt::format("Link from {}", in.from), std::move(body), 4);
    s.target.actions = {Action::local("Open", LocalOperation::OpenLink{link}),
                        Action::local("Copy", LocalOperation::CopyText{link})};
    // Clicking the note body opens the link, the same as the Open button.
    s.target.local = LocalOperation::OpenLink{link};
    return s;
}

Show text_note(const Incoming& in, const std::string& text) {
    std::string title =
        in.title.empty() ? fmt::format("Text from {}", in.from) : fmt::format("{} (from {})", in.title, in.from);
    Show s = note(in, std::move(title), clip(text, 600), 4);
    s.target.actions = {Action::local("Copy", LocalOperation::CopyText{text})};
    // Clicking a text note shows the main window instead of acting on the text.
    s.target.local = LocalOperation::ShowWindow{};
    return s;
}

void handle(std::shared_ptr<AppState> state, nlohmann::json item) {
    auto in = read_incoming(item, wallclock::unix_seconds());
    if (!in) return;
    if (in->kind == "clipboard") {
        on_clipboard(*state, *in, item);
    } else if (in->kind == "link") {
        on_link(*state, *in, item);
    } else if (in->kind == "text") {
        on_text(*state, *in, item);
    } else if (in->kind == "file") {
        // The raw item goes to start_download whole, alongside the Received entry.
        start_download(std::move(state), received(*in, "file"), std::move(item));
    } else if (in->kind == "ring") {
        // A ring older than 119 seconds is ignored silently, while ring_stop stops whatever its
        // age.
        if (in->age <= kRingAge) ring_here(in->from);
    } else if (in->kind == "ring_stop") {
        (void)ring::stop();
    }
}

}  // namespace corvane::send

/*
 * Builds the notify::Cmd::Show values of received items: the clipboard, link and text notes, and a
 * file's receiving, saved and not-saved notes. Each builder only fills a struct and returns it, so
 * queuing is left to the caller. The notes of one item all carry its id as key, so a file's
 * receiving note and its later saved or not-saved note share a key. Priorities run from 2, for a
 * copied clipboard or a download in progress, up to 4 for links and texts.
 */
#include "receive/notes.hpp"

#include <fmt/format.h>

#include "notify/action.hpp"
#include "platform/text/text.hpp"
#include "send/names.hpp"

namespace corvane::receive {
namespace {

using notify::Action;
using notify::LocalOperation;
using Show = notify::Cmd::Show;

// The shared base of the four Incoming notes; their actions, click target and picture are left at
// their defaults for the caller to set.
Show note(const Incoming& in, std::string title, std::string body, std::uint8_t priority) {
    Show s;
    s.key = in.id;
    s.title = std::move(title);
    s.body = std::move(body);
    s.priority = priority;
    return s;
}

}  // namespace

// Lengths are counted with text::count_chars, not the string's byte size, and the ellipsis comes
// on top of n. For example, clip("abcdef", 4) is "abcd…" and a four-character text comes back
// unchanged.
std::string clip(std::string_view text, std::size_t n) {
    if (text::count_chars(text) <= n) return std::string(text);
    return std::string(text::first_chars(text, n)) + "\u2026";
}

Show copied_note(const Incoming& in, const std::string& text) {
    // The text is already on the clipboard, so this note has no actions, a 200-character preview
    // and priority 2.
    return note(in, fmt::format("Clipboard from {}", in.from), fmt::format("Copied: {}", clip(text, 200)), 2);
}

Show offered_note(const Incoming& in, const std::string& text) {
    // The body is clipped to 600 characters but the Copy action carries the whole text, so the
    // clipping never shortens what is copied.
    Show s = note(in, fmt::format("Clipboard from {}", in.from), clip(text, 600), 3);
    s.target.actions = {Action::local("Copy", LocalOperation::CopyText{text})};
    return s;
}

Show link_note(const Incoming& in, const std::string& link) {
    // A title line goes above the link only when the item has a title.
    std::string body = in.title.empty() ? link : fmt::format("{}\n{}", in.title, link);
    Show s = note(in, fmt::format("Link from {}", in.from), std::move(body), 4);
    s.target.actions = {Action::local("Open", LocalOperation::OpenLink{link}),
                        Action::local("Copy", LocalOperation::CopyText{link})};
    // A click on the note itself opens the link, as its "Open" button does.
    s.target.local = LocalOperation::OpenLink{link};
    return s;
}

Show text_note(const Incoming& in, const std::string& text) {
    std::string title =
        in.title.empty() ? fmt::format("Text from {}", in.from) : fmt::format("{} (from {})", in.title, in.from);
    Show s = note(in, std::move(title), clip(text, 600), 4);
    s.target.actions = {Action::local("Copy", LocalOperation::CopyText{text})};
    // A click shows the window rather than copying; copying needs the button.
    s.target.local = LocalOperation::ShowWindow{};
    return s;
}

Show receiving_note(const std::string& id, const std::string& name, const std::string& from, std::uint64_t size) {
    Show note;
    note.key = id;
    note.title = fmt::format("Receiving {}", name);
    // The size is the announced one, passed by the caller, not a count of bytes received.
    note.body = fmt::format("From {} · {}", from, send::human(size));
    note.priority = 2;
    return note;
}

Show saved_note(const send::Received& saved, std::uint64_t written, const std::filesystem::path& folder,
                const std::filesystem::path& path) {
    Show note;
    note.key = saved.id;
    note.title = saved.title;
    // `written` is the count of bytes actually saved, which may differ from any announced size.
    note.body = fmt::format("From {} · {} · saved in {}", saved.from, send::human(written), send::folder_label(folder));
    note.target.actions = {notify::Action::local("Open", notify::LocalOperation::OpenFile{saved.path}),
                           notify::Action::local("Show in folder", notify::LocalOperation::ShowInFolder{saved.path})};
    // Open, "Show in folder" and the click all act on saved.path; `path` is used only to decide
    // whether the file gets a picture.
    note.target.local = notify::LocalOperation::OpenFile{saved.path};
    if (send::is_image(path)) note.picture = saved.path;
    note.priority = 3;
    return note;
}

Show not_saved_note(const std::string& id, const std::string& name, const std::string& from, const Failed& failed,
                    const nlohmann::json& item) {
    Show note;
    note.key = id;
    note.title = fmt::format("Couldn't save {}", name);
    note.body = fmt::format("From {}. {}", from, failed.message);
    // Only a retryable failure gets "Retry". It carries the whole feed item, which
    // Inbox::register_ops hands back to Inbox::handle.
    if (failed.retry)
        note.target.actions = {notify::Action::local("Retry", notify::LocalOperation::RetryReceive{item})};
    note.priority = 3;
    return note;
}

}  // namespace corvane::receive

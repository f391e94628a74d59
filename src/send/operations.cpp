/*
 * Carries out, on this computer, the local operations attached to notification buttons and clicks,
 * and the page's open commands on received items. run_local branches on the operation's kind.
 * Opening goes through desktop::open with its result dropped. Showing a file asks the file manager
 * over the session bus from the blocking pool, and falls back to opening the parent folder.
 * Question handlers are stored under a mutex and copied out for each use, so registering a new set
 * cannot race a button press.
 */
#include "send/operations.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <mutex>

#include "notify/clipboard.hpp"
#include "platform/desktop/glib.hpp"
#include "platform/desktop/opener.hpp"
#include "platform/desktop/session_bus.hpp"
#include "platform/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/shell.hpp"
#include "platform/text/text.hpp"
#include "send/links.hpp"
#include "send/receive.hpp"
#include "service/client.hpp"
#include "send/ring.hpp"
#include "send/send.hpp"
#include "send/tray.hpp"

namespace corvane::send {
namespace {

// Guards question_handlers: set_question_handlers writes it, and run_local reads it on the
// notification thread.
std::mutex handlers_mutex;
QuestionHandlers question_handlers;

// Returns a copy, so a handler runs after the lock is released and may itself call
// set_question_handlers without relocking the mutex.
QuestionHandlers questions() {
    std::lock_guard lock(handlers_mutex);
    return question_handlers;
}

// A failed open leaves no trace: neither logged nor reported.
void open_detached(const std::string& target) { (void)desktop::open(target); }

// The "(^ass)" signature takes a NULL-terminated string array (the URIs) and a string, left empty
// in the call below.
constexpr desktop::Method kShowItems{"org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                     "org.freedesktop.FileManager1", "ShowItems", "(^ass)"};

// One ShowItems call on a connection of its own; true when the file manager answered.
bool file_manager_shows(const std::string& uri, std::chrono::milliseconds limit) {
    auto bus = desktop::connect_session_bus();
    // With no session bus the result is false, so show_in_folder opens the parent folder instead.
    if (!bus) return false;
    // The NULL entry ends the "^as" array; uri outlives the call, so its c_str pointer stays
    // valid.
    const gchar* uris[] = {uri.c_str(), nullptr};
    return desktop::call_with(bus->get(), kShowItems, limit, uris, "").ok();
}

}  // namespace

void set_question_handlers(QuestionHandlers handlers) {
    std::lock_guard lock(handlers_mutex);
    question_handlers = std::move(handlers);
}

void open_link(const std::string& url) {
    if (web_link(url)) open_detached(url);
}

void open_received(const std::string& path, bool folder) {
    if (folder) show_in_folder(path);
    else open_detached(path);
}

void open_received_item(const Sends& sends, const std::string& path, bool folder) {
    // The page may only open what was received here, never any path it names.
    bool listed = sends.received.with([&](const std::deque<Received>& list) {
        // Only a "file" entry whose path matches exactly counts; an empty path never matches, so a
        // row without a saved file opens nothing.
        return std::any_of(list.begin(), list.end(),
                           [&](const Received& r) { return r.kind == "file" && !r.path.empty() && r.path == path; });
    });
    if (listed) open_received(path, folder);
}

std::string file_uri(std::string_view path) {
    std::string encoded = service::percent(text::utf8_lossy(path));
    std::string out = "file://";
    for (std::size_t i = 0; i < encoded.size();) {
        if (encoded.compare(i, 3, "%2F") == 0) {
            out += '/';
            i += 3;
        } else {
            out += encoded[i++];
        }
    }
    return out;
}

void show_in_folder(const std::string& path, std::chrono::milliseconds limit) {
    // path and limit are captured by value because the task runs later on the pool, after the
    // caller's reference may be gone.
    runtime::submit_blocking([path, limit] {
        if (file_manager_shows(file_uri(path), limit)) return;
        // Fallback: "/a/b.txt" opens "/a"; a bare name has no parent, so nothing opens.
        auto parent = std::filesystem::path(path).parent_path();
        if (!parent.empty()) open_detached(parent.string());
    });
}

void show_window() {
    // A press that arrives before the context is set is dropped, not queued.
    if (!context()) return;
    // tray::show is posted to the main thread instead of running on the calling thread.
    shell::post_main([] { tray::show(); });
}

void run_local(notify::LocalOperation local) {
    using notify::LocalOperation;
    if (auto* op = local.get<LocalOperation::OpenLink>()) {
        // Links of received items are web links already; others are opened as they are.
        open_detached(op->link);
    } else if (auto* file = local.get<LocalOperation::OpenFile>()) {
        open_detached(file->path);
    } else if (auto* show = local.get<LocalOperation::ShowInFolder>()) {
        show_in_folder(show->path);
    } else if (auto* copy = local.get<LocalOperation::CopyText>()) {
        // A failed copy is only logged; no notification reports it.
        if (auto copied = notify::copy_text(copy->text); !copied) {
            log::error("send", "couldn't copy: {}", copied.error());
        }
    } else if (local.is<LocalOperation::StopRinging>()) {
        (void)ring::stop();
    } else if (auto* retry = local.get<LocalOperation::RetryReceive>()) {
        // Retrying passes the whole item back through handle, so it takes the same kind switch as
        // a fresh feed item.
        if (auto ctx = context()) handle(ctx->state, retry->item);
    } else if (local.is<LocalOperation::ShowWindow>()) {
        show_window();
    } else if (auto* choice = local.get<LocalOperation::AnswerChoice>()) {
        // A handler that is not registered yet drops the answer.
        if (auto h = questions(); h.answer_choice) h.answer_choice(choice->question, choice->choice);
    } else if (auto* ask = local.get<LocalOperation::OpenAskWindow>()) {
        if (auto h = questions(); h.open_window) h.open_window(ask->question);
    }
}

}  // namespace corvane::send

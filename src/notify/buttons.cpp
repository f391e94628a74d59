/*
 * Turns a click or a button press on a notification into work. A local operation goes through the
 * registered handler table on the blocking pool, and a link is opened only when `openable` accepts
 * it. A "copy" button writes the clipboard off the notification thread, and an "http" button runs
 * as a spawned task. `http_request` checks the service's method, headers and address before
 * anything is sent; `http_action` sends the request and reads only the response head. Every
 * failure the user should see ends in `notify_error`, which queues a note under one fixed key.
 */
#include "notify/buttons.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "notify/clipboard.hpp"
#include "platform/desktop/opener.hpp"
#include "platform/log.hpp"
#include "platform/net/status_line.hpp"
#include "platform/text/text.hpp"

namespace corvane::notify {
namespace {

void open_link(const std::string& url) {
    // A link that is not openable is ignored silently: no error note is shown.
    if (!openable(url)) return;
    (void)desktop::open(url);  // a failure to open is not reported
}

}  // namespace

bool LocalOps::run(const LocalOperation& op) const {
    // `handlers_` has one slot per alternative of `Op`, so the index is always in range; an empty
    // function marks a kind nobody registered.
    const auto& handler = handlers_[op.op.index()];
    if (!handler) return false;
    handler(op);
    return true;
}

void run_local(LocalOperation op, std::shared_ptr<const LocalOps> ops) {
    // A null table means no subsystem handed over handlers, so there is nothing that could run the
    // operation.
    if (!ops) {
        log::warning("notifications", "no handler for a button's local operation; it was dropped");
        return;
    }
    // The operations take the clipboard lock, read files or start transfers: the
    // notification thread must stay free for the next notification.
    runtime::submit_blocking([ops = std::move(ops), op = std::move(op)] {
        // The lookup happens on the pool thread, so this warning is logged after `run_local` has
        // already returned.
        if (!ops->run(op)) log::warning("notifications", "no handler for a button's local operation; it was dropped");
    });
}

bool openable(std::string_view url) { return desktop::openable(url); }

void run_click(const Target& target, const std::shared_ptr<const LocalOps>& ops) {
    // A local operation takes precedence over the link; with neither set, a click does nothing.
    if (target.local) run_local(*target.local, ops);
    else if (target.click) open_link(*target.click);
}

void run_button(const Action& action, const std::shared_ptr<const LocalOps>& ops) {
    // A local operation wins over whatever kind is set; an unknown kind does nothing.
    if (action.operation) {
        run_local(*action.operation, ops);
    } else if (action.action == "view") {
        open_link(action.url);
    } else if (action.action == "http") {
        // `http_action` takes its `Action` by value, so the spawned task owns its copy after this
        // call returns.
        runtime::spawn("notifications", http_action(action));
    } else if (action.action == "copy") {
        // The clipboard lock may be held for seconds by a reader: not on the notification thread.
        runtime::submit_blocking([label = action.label, value = action.value] {
            // Label and value are captured by copy, so the pool task does not depend on `action`
            // staying alive.
            if (Status copied = copy_text(value); !copied) notify_error(label, copied.error());
        });
    }
}

void notify_error(const std::string& label, const std::string& message) {
    Cmd::Show note;
    // Because the key is fixed, consecutive errors share one notification slot.
    note.key = "corvane-action-error";
    // For example, label "Open" gives the title “Open” didn't work.
    note.title = fmt::format("\u201c{}\u201d didn't work", label);
    note.body = message;
    note.priority = 3;
    queue(std::move(note));
}

Result<net::Request> http_request(const Action& action, std::chrono::milliseconds limit) {
    net::Request request;
    // Upper-casing comes first, so "get" becomes "GET" before the token check.
    request.method = action.method.empty() ? "POST" : text::ascii_upper(action.method);
    if (!net::is_token(request.method)) return error("unknown method");

    // The service's values go on the wire as they are: nothing may end a header early
    // or start another one.
    for (const auto& [name, value] : action.headers) {
        // A single bad header rejects the whole request, and the note does not say which header it
        // was.
        if (!net::is_token(name) || !net::is_header_value(value)) return error("the request failed");
        request.headers.emplace_back(name, value);
    }
    if (!text::starts_with_ignoring_case(action.url, "http://") &&
        !text::starts_with_ignoring_case(action.url, "https://"))
        return error("the request failed");
    request.url = action.url;
    request.body = action.body;
    request.timeout = limit;
    request.follow_redirects = true;
    return request;
}

runtime::Task<void> http_action(Action action, std::chrono::milliseconds limit) {
    auto request = http_request(action, limit);
    // When the request could not be built, nothing is sent; only the note is shown.
    if (!request) {
        notify_error(action.label, request.error());
        co_return;
    }
    // Only the head matters: the body is refused as soon as it starts.
    auto head = std::make_shared<std::optional<long>>();
    request->on_head = [head](long status, const net::Headers&) -> Status {
        *head = status;
        return {};
    };
    // Refusing the body makes `fetch` fail once a body arrives, so the status recorded by
    // `on_head` is then the only record of the answer.
    request->on_body = [](std::string_view) -> Status { return error("not read"); };
    net::Outcome outcome = co_await net::fetch(std::move(*request));

    std::optional<long> status = *head;
    // A response with no body can complete successfully; its status then comes from the outcome
    // instead of the callback.
    if (outcome.ok()) status = outcome.response().status;
    if (status) {
        // For example, 404 gives "the server answered " followed by `net::status_line(404)`; any
        // 2xx shows nothing.
        if (!net::success_status(*status))
            notify_error(action.label, "the server answered " + net::status_line(*status));
    } else if (outcome.timed_out()) {
        notify_error(action.label, "it timed out");
    } else if (outcome.failure().kind == net::Failure::Kind::connect) {
        notify_error(action.label, "couldn't connect");
    } else {
        notify_error(action.label, "the request failed");
    }
}

}  // namespace corvane::notify

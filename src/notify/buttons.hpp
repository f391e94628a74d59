#pragma once
// Running notification buttons and clicks: local operations (through the handler main
// registers, so this module never includes the transfers or the automations), links,
// "copy" and "http" buttons, and the error note of a button that failed.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "notify/action.hpp"
#include "notify/local.hpp"
#include "notify/service.hpp"
#include "platform/net/http.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::notify {

// The whole time an "http" button's request may take.
inline constexpr std::chrono::milliseconds kHttpButtonLimit{15000};

// main registers the transfers' run_local here at start-up.
void set_local_handler(std::function<void(LocalOperation)> handler);

// Hands one local operation to the registered handler on the blocking pool; returns at once.
void run_local(LocalOperation op);

// True for links that start with "https://", "http://" or "mailto:" (any letter case).
bool openable(std::string_view url);

// A click on the notification itself: its local operation, else its link.
void run_click(const Target& target);

// One button: its local operation, else what its kind says ("view", "http", "copy").
// Closing the notification afterwards is the caller's.
void run_button(const Action& action);

// Shows "“{label}” didn't work" with `message` as the body, in the one error slot.
void notify_error(const std::string& label, const std::string& message);

// The request an "http" button sends, or the error note's body when it cannot be sent:
// "unknown method" for a method that is not a token, "the request failed" for a header
// that could smuggle another one (a name that is not a token, CR, LF or NUL in a value)
// and for an address that is not http or https.
Result<net::Request> http_request(const Action& action, std::chrono::milliseconds limit = kHttpButtonLimit);

// Runs an "http" button: sends the request, waits for the response head (`limit` in all)
// and shows an error note unless the answer is 2xx.
runtime::Task<void> http_action(Action action, std::chrono::milliseconds limit = kHttpButtonLimit);

}  // namespace corvane::notify

#pragma once
// The page bridge. The page posts one JSON text {"cmd": name, "args": {...}} to the
// script message handler "corvane" and gets back one JSON text: {"ok": value} or
// {"error": "text"}; the error text reaches the page unchanged.
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace corvane::shell {

// Answers one call exactly once, from any thread: the answer is delivered on the main
// thread (at once when already there). Later answers are ignored; a call whose last
// Responder copy goes away unanswered is answered with an error.
class Responder {
public:
    using Send = std::function<void(const std::string& reply_text)>;  // runs on the main thread
    explicit Responder(Send send);

    void resolve(const nlohmann::ordered_json& value) const;
    void reject(std::string_view error) const;
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct Call {
    std::string command;
    nlohmann::json args;  // always an object
    std::string window;   // label of the calling window
    Responder responder;
};

// Returns false when it does not know the command (the shell then answers "not found");
// otherwise it has taken over the responder.
using InvokeHandler = std::function<bool(Call&)>;

void set_invoke_handler(InvokeHandler handler);

// The reply texts.
std::string value_reply(const nlohmann::ordered_json& value);
std::string error_reply(std::string_view error);

// The shell's own error texts.
std::string not_found_error(std::string_view command);
std::string not_allowed_error(std::string_view command);

struct Message {
    std::string command;
    nlohmann::json args;
};

// Reads a posted message: a JSON object with a string "cmd" and an optional object
// "args" (missing or null: {}).
Result<Message> decode_message(std::string_view text);

// Hands one call to the shell's own page-side commands or the invoke handler and makes
// sure it is answered; exceptions become an error answer. Main thread.
void dispatch(Call call);

}  // namespace corvane::shell

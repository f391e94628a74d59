#pragma once
// Running notification buttons and clicks: local operations (through the table of
// handlers each subsystem registers its own kinds in, so this module never includes
// them), links, "copy" and "http" buttons, and the error note of a button that failed.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "notify/action.hpp"
#include "notify/local.hpp"
#include "notify/service.hpp"
#include "platform/net/http.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::notify {

// The whole time an "http" button's request may take.
inline constexpr std::chrono::milliseconds kHttpButtonLimit{15000};

// What local operations do, by kind: the subsystem that builds an operation registers
// what it does (the transfers their files, links and copies, the ring its stop, the
// automations their answers, the setup step the window). Filled before the table is
// handed to the notification service; read-only after.
class LocalOps {
public:
    template <class Kind>
    void on(std::function<void(const Kind&)> handler) {
        handlers_[index_of<Kind>()] = [handler = std::move(handler)](const LocalOperation& op) {
            handler(*op.get<Kind>());
        };
    }

    // Runs the handler of op's kind on the calling thread; false when none is registered.
    bool run(const LocalOperation& op) const;

private:
    template <class Kind>
    static constexpr std::size_t index_of() {
        return LocalOperation::Op(std::in_place_type<Kind>).index();
    }

    std::array<std::function<void(const LocalOperation&)>, std::variant_size_v<LocalOperation::Op>> handlers_;
};

// Hands one local operation to its handler on the blocking pool; returns at once. An
// operation of a kind nobody registered is dropped with a note in the log.
void run_local(LocalOperation op, std::shared_ptr<const LocalOps> ops);

// True for links that start with "https://", "http://" or "mailto:" (any letter case).
bool openable(std::string_view url);

// A click on the notification itself: its local operation, else its link.
void run_click(const Target& target, const std::shared_ptr<const LocalOps>& ops);

// One button: its local operation, else what its kind says ("view", "http", "copy").
// Closing the notification afterwards is the caller's.
void run_button(const Action& action, const std::shared_ptr<const LocalOps>& ops);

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

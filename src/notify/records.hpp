#pragma once
// The feed's records: the reply of one wait request, the notification event read from a
// feed item, its buttons and attachment, and the local operation a button built inside
// the program carries instead of service fields.
//
// Reading is tolerant: a missing key or JSON null takes the default, a value of the
// wrong type makes the record (and the record around it) unreadable, unknown keys are
// skipped. Each record may also arrive as an array in its key order.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace corvane::notify {

// What a button or a click on a notification does when it runs a local operation
// (the transfers and the automations build these; `send::run_local` runs them).
struct Local {
    struct OpenLink {
        std::string link;
        bool operator==(const OpenLink&) const = default;
    };
    struct OpenFile {
        std::string path;
        bool operator==(const OpenFile&) const = default;
    };
    struct ShowInFolder {
        std::string path;
        bool operator==(const ShowInFolder&) const = default;
    };
    struct CopyText {
        std::string text;
        bool operator==(const CopyText&) const = default;
    };
    struct StopRinging {
        bool operator==(const StopRinging&) const = default;
    };
    struct RetryReceive {
        nlohmann::json item;  // the received feed item, handed to send::handle again
        bool operator==(const RetryReceive&) const = default;
    };
    struct ShowWindow {
        bool operator==(const ShowWindow&) const = default;
    };
    struct AnswerChoice {
        std::int64_t question = 0;
        std::uint64_t choice = 0;
        bool operator==(const AnswerChoice&) const = default;
    };
    struct OpenAskWindow {
        std::int64_t question = 0;
        bool operator==(const OpenAskWindow&) const = default;
    };

    using Op = std::variant<OpenLink, OpenFile, ShowInFolder, CopyText, StopRinging, RetryReceive,
                            ShowWindow, AnswerChoice, OpenAskWindow>;
    Op op;

    template <class T>
        requires std::is_constructible_v<Op, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, Local>)
    Local(T&& v) : op(std::forward<T>(v)) {}

    bool operator==(const Local&) const = default;
};

// One notification button. The service's buttons come from JSON; buttons of the program's
// own notifications carry `local` instead (see the button constructor in buttons.hpp).
struct Action {
    std::string action{};  // "view", "http" or "copy"
    std::string label{};
    std::string url{};
    std::string method{};  // empty means POST
    std::map<std::string, std::string> headers{};
    std::string body{};
    std::string value{};
    bool clear = false;
    std::optional<Local> local{};  // never read from JSON

    bool operator==(const Action&) const = default;
};

struct Attach {
    std::string url{};
    bool image = false;
    bool operator==(const Attach&) const = default;
};

// A feed item read as a notification event.
struct Event {
    nlohmann::json id{};  // null when absent
    std::string event{};
    std::string title{};
    std::string message{};
    std::optional<std::int64_t> priority{};
    std::vector<std::string> tags{};
    std::vector<std::string> emojis{};
    bool markdown = false;
    std::string click{};
    std::string icon{};
    std::optional<Attach> attach{};
    std::vector<Action> actions{};
    std::string sequence_id{};
    nlohmann::json target{};  // null when absent

    bool operator==(const Event&) const = default;
};

// The reply of one wait request: the items, unread, and the cursor to send back.
struct WaitResponse {
    std::vector<nlohmann::json> events;
    nlohmann::json next;  // null when absent
};

// The body must be exactly one JSON object or array (white space around it allowed, no
// byte-order mark, no repeated top-level key). The error text is for nobody's eyes.
Result<WaitResponse> read_wait_response(std::string_view body);

// Reads one feed item; the item is consumed either way.
Result<Event> read_event(nlohmann::json item);

// The text of an id or cursor: a number in its JSON form, a non-empty string as it is;
// nothing for anything else.
std::optional<std::string> id_string(const nlohmann::json& value);

}  // namespace corvane::notify

#pragma once
// A local operation: what a button or a click on one of our own notifications runs on
// this computer. Built by the transfers, the ring and the automations; run through the
// table each of them fills with its own kinds (notify/buttons.hpp), so this module never
// reaches up into them.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane::notify {

struct LocalOperation {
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
        nlohmann::json item;  // the received feed item, handed to the transfers again
        bool operator==(const RetryReceive&) const = default;
    };
    struct ShowWindow {
        bool operator==(const ShowWindow&) const = default;
    };
    struct AnswerChoice {
        std::int64_t question = 0;
        std::uint64_t choice = 0;  // index from 0
        bool operator==(const AnswerChoice&) const = default;
    };
    struct OpenAskWindow {
        std::int64_t question = 0;
        bool operator==(const OpenAskWindow&) const = default;
    };

    using Op = std::variant<OpenLink, OpenFile, ShowInFolder, CopyText, StopRinging, RetryReceive, ShowWindow,
                            AnswerChoice, OpenAskWindow>;
    Op op;

    template <class T>
    requires std::is_constructible_v<Op, T&&> &&
        (!std::is_same_v<std::decay_t<T>, LocalOperation>)LocalOperation(T&& variant)
        : op(std::forward<T>(variant)) {}

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(op);
    }
    template <class T>
    const T* get() const {
        return std::get_if<T>(&op);
    }

    bool operator==(const LocalOperation&) const = default;
};

}  // namespace corvane::notify

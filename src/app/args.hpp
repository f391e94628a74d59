#pragma once
// Takes a command's arguments out of the page's JSON object. A missing or mistyped
// argument throws ArgumentError, whose text names the command and the key.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace corvane::app {

class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A question id: a JSON integer, or its decimal text ("-" allowed), which is how the page
// sends ids it must not round.
Result<std::int64_t> read_id(const json::Json& value);

class Args {
public:
    Args(std::string command, json::Json object);

    const std::string& command() const { return command_; }

    // A required argument of type T (bool, std::int64_t, std::uint64_t, double,
    // std::string, std::vector<std::string>).
    template <class T>
    T get(std::string_view key) const {
        return take(json::field<T>(object_, key));
    }
    // An optional argument: a missing key and null both give none.
    template <class T>
    std::optional<T> optional(std::string_view key) const {
        return take(json::optional_field<T>(object_, key));
    }
    // A required argument read by a reader of its own (a whole configuration, a mode
    // name); the reader's fault is reported for the key.
    template <class T>
    T read(std::string_view key, Result<T> (*reader)(const json::Json&)) const {
        auto result = reader(value(key));
        if (!result) fail(json::about_key(key, result.error()));
        return std::move(result).value();
    }
    const json::Json& value(std::string_view key) const;

    // Throws the invalid-arguments error for a fault described as json::about_key does.
    [[noreturn]] void fail(std::string_view fault) const;

private:
    template <class T>
    T take(Result<T> result) const {
        if (!result) fail(result.error());
        return std::move(result).value();
    }

    std::string command_;
    json::Json object_;
};

}  // namespace corvane::app

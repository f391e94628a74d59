#pragma once
// Takes a command's arguments out of the page's JSON object. A missing or mistyped
// required argument throws ArgumentError, whose text names the key and the command.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::main {

class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Args {
public:
    Args(std::string command, nlohmann::json object);

    const std::string& command() const { return command_; }

    bool boolean(std::string_view key) const;
    std::string string(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    // A string that must be one of `names`.
    std::string one_of(std::string_view key, std::initializer_list<std::string_view> names) const;
    std::vector<std::string> strings(std::string_view key) const;
    // The raw value, for arguments read by their own reader (a whole configuration).
    const nlohmann::json& value(std::string_view key) const;

    // Optional arguments: a missing key and null both give none.
    std::optional<std::uint64_t> optional_unsigned(std::string_view key) const;
    std::optional<std::string> optional_string(std::string_view key) const;
    std::optional<double> optional_number(std::string_view key) const;

    // Throws the invalid-arguments error for `key` with `problem`.
    [[noreturn]] void fail(std::string_view key, std::string_view problem) const;

private:
    const nlohmann::json* find(std::string_view key) const;
    const nlohmann::json& required(std::string_view key) const;

    std::string command_;
    nlohmann::json object_;
};

}  // namespace corvane::main

#pragma once
// Reading what the feed's "send" entries carry, with no side effects: the common fields
// of every entry and a file's announcement.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane::receive {

// What every "send" entry carries, read before its kind is looked at.
struct Incoming {
    std::string id;    // never empty
    std::string kind;  // "" when missing or not a string
    std::int64_t age = 0;
    std::string from;  // the sender's display name
    std::string title;
    std::int64_t time = 0;

    bool operator==(const Incoming&) const = default;
};

// Nothing for an entry without a usable id (a non-empty string or a number). `now` is
// the Unix time used when the entry has no integer "time".
std::optional<Incoming> read_incoming(const nlohmann::json& item, std::int64_t now);

// "your browser", "a script", the sender's name as given, or "another device".
std::string sender_name(const nlohmann::json& item);

// What a "file" item announces: the cleaned name, the size when it is a non-negative
// integer, the transfer id (trimmed; empty when missing).
struct FileItem {
    std::string name;
    std::optional<std::uint64_t> size;
    std::string transfer;
    bool operator==(const FileItem&) const = default;
};
FileItem read_file_item(const nlohmann::json& item);

// A string member, or nothing when missing or of another type.
std::optional<std::string> string_of(const nlohmann::json& item, std::string_view key);

}  // namespace corvane::receive

/*
 * Reads the fields of feed "send" entries into plain structs, falling back to defaults when
 * members are missing or of another type. read_incoming is the gate: without a usable id it
 * returns nothing, and every other field has a fallback. read_file_item reads a file's
 * announcement for the download. string_of is the shared reader of optional string members.
 */
#include "receive/records.hpp"

#include "notify/records.hpp"
#include "platform/json/json.hpp"
#include "platform/text/text.hpp"
#include "send/names.hpp"

namespace corvane::receive {
namespace {

// An integer member that fits a signed 64-bit value, or nothing.
std::optional<std::int64_t> integer_of(const nlohmann::json& item, std::string_view key) {
    if (!item.is_object()) return std::nullopt;
    auto it = item.find(key);
    if (it == item.end()) return std::nullopt;
    // json::read decides what counts as a fitting integer; anything else gives nothing, so the
    // caller's fallback applies.
    auto value = json::read<std::int64_t>(*it);
    return value ? std::optional(*value) : std::nullopt;
}

}  // namespace

std::optional<std::string> string_of(const nlohmann::json& item, std::string_view key) {
    if (!item.is_object()) return std::nullopt;
    auto it = item.find(key);
    if (it == item.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string sender_name(const nlohmann::json& item) {
    // A missing "from" becomes a null value, which string_of reads as nothing, so such an entry
    // ends at "another device".
    nlohmann::json from = item.is_object() && item.contains("from") ? item.at("from") : nlohmann::json();
    auto kind = string_of(from, "kind");
    // The kind wins over the name: a "web" sender with a name is still "your browser".
    if (kind == "web") return "your browser";
    if (kind == "api") return "a script";
    auto name = string_of(from, "name");
    // A name of only blanks falls through to "another device"; a usable name is returned
    // untrimmed.
    if (name && !text::trim(*name).empty()) return *name;
    return "another device";
}

std::optional<Incoming> read_incoming(const nlohmann::json& item, std::int64_t now) {
    if (!item.is_object()) return std::nullopt;
    auto id_field = item.find("id");
    if (id_field == item.end()) return std::nullopt;
    // The feed's own id text, so that a "delete" for this item finds it.
    auto id = notify::id_string(*id_field);
    // An id that gives no text, or an empty one, rejects the whole entry.
    if (!id || id->empty()) return std::nullopt;
    Incoming in;
    in.id = std::move(*id);
    in.kind = string_of(item, "kind").value_or("");
    // A missing or unreadable age is 0, so such an entry counts as fresh: clipboards are copied,
    // links opened and rings rung.
    in.age = integer_of(item, "age").value_or(0);
    in.from = sender_name(item);
    in.title = std::string(text::trim(string_of(item, "title").value_or("")));
    in.time = integer_of(item, "time").value_or(now);
    return in;
}

FileItem read_file_item(const nlohmann::json& item) {
    FileItem out;
    std::string raw_name;
    if (auto file = item.find("file"); file != item.end() && file->is_object()) {
        if (auto name = file->find("name"); name != file->end() && name->is_string())
            raw_name = std::string(text::trim(name->get_ref<const std::string&>()));
        if (auto size = file->find("size"); size != file->end()) {
            // A size json::read cannot take as unsigned, such as a negative one, leaves size
            // empty, and then judge, overflows and complete check against no announced total.
            if (auto n = json::read<std::uint64_t>(*size)) out.size = *n;
        }
    }
    // clean_name also runs on an empty raw name when the file name is missing or not a string.
    out.name = send::clean_name(raw_name);
    if (auto transfer = item.find("transfer"); transfer != item.end() && transfer->is_string())
        out.transfer = std::string(text::trim(transfer->get_ref<const std::string&>()));
    return out;
}

}  // namespace corvane::receive

/*
 * Reads a command's arguments from the page's JSON. read_id takes an id given either as a JSON
 * integer or as its decimal text. Args replaces a value that is not an object with an empty
 * object, so a lookup only ever reports a missing key, and fail turns each fault into an
 * ArgumentError naming the command.
 */
#include "app/args.hpp"

#include <fmt/format.h>

#include "platform/text/text.hpp"

namespace corvane::app {

Result<std::int64_t> read_id(const json::Json& value) {
    if (!value.is_string()) return json::read<std::int64_t>(value);
    if (auto id = text::parse_int64(value.get_ref<const std::string&>())) return *id;
    return error("expected an integer or its decimal text, found another string");
}

Args::Args(std::string command, json::Json object) : command_(std::move(command)), object_(std::move(object)) {
    if (!object_.is_object()) object_ = json::Json::object();
}

void Args::fail(std::string_view fault) const {
    throw ArgumentError(fmt::format("invalid arguments for command {}: {}", command_, fault));
}

const json::Json& Args::value(std::string_view key) const {
    auto it = object_.find(key);
    if (it == object_.end()) fail(fmt::format("missing key \"{}\"", key));
    return *it;
}

}  // namespace corvane::app

#include "app/args.hpp"

#include <fmt/format.h>

namespace corvane::main {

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

}  // namespace corvane::main

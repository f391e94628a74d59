#include "app/args.hpp"

#include <fmt/format.h>

#include <limits>

namespace corvane::main {
namespace {

std::string describe(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("the boolean {}", value.dump());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return fmt::format("the integer {}", value.dump());
    case nlohmann::json::value_t::number_float: return fmt::format("the number {}", value.dump());
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    default: return "an unknown value";
    }
}

}  // namespace

Args::Args(std::string command, nlohmann::json object) : command_(std::move(command)), object_(std::move(object)) {
    if (!object_.is_object()) object_ = nlohmann::json::object();
}

void Args::fail(std::string_view key, std::string_view problem) const {
    throw ArgumentError(fmt::format("invalid arguments for command {}: {}: {}", command_, key, problem));
}

const nlohmann::json* Args::find(std::string_view key) const {
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

const nlohmann::json& Args::required(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (!value) fail(key, fmt::format("command {} is missing the required key {}", command_, key));
    return *value;
}

const nlohmann::json& Args::value(std::string_view key) const { return required(key); }

bool Args::boolean(std::string_view key) const {
    const auto& v = required(key);
    if (!v.is_boolean()) fail(key, fmt::format("expected true or false, found {}", describe(v)));
    return v.get<bool>();
}

std::string Args::string(std::string_view key) const {
    const auto& v = required(key);
    if (!v.is_string()) fail(key, fmt::format("expected a string, found {}", describe(v)));
    return v.get<std::string>();
}

std::int64_t Args::integer(std::string_view key) const {
    const auto& v = required(key);
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(key, fmt::format("{} is out of range for a signed 64-bit integer", v.dump()));
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    }
    if (!v.is_number_integer()) fail(key, fmt::format("expected an integer, found {}", describe(v)));
    return v.get<std::int64_t>();
}

std::string Args::one_of(std::string_view key, std::initializer_list<std::string_view> names) const {
    std::string text = string(key);
    for (auto name : names) {
        if (name == text) return text;
    }
    std::string listed;
    for (auto name : names) listed += fmt::format("{}\"{}\"", listed.empty() ? "" : ", ", name);
    fail(key, fmt::format("unknown value \"{}\", expected one of {}", text, listed));
}

std::vector<std::string> Args::strings(std::string_view key) const {
    const auto& v = required(key);
    if (!v.is_array()) fail(key, fmt::format("expected an array of strings, found {}", describe(v)));
    std::vector<std::string> out;
    for (const auto& item : v) {
        if (!item.is_string()) fail(key, fmt::format("expected an array of strings, found {} in it", describe(item)));
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<std::uint64_t> Args::optional_unsigned(std::string_view key) const {
    const nlohmann::json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer()) fail(key, fmt::format("{} is negative, expected a non-negative integer", v->dump()));
    fail(key, fmt::format("expected a non-negative integer, found {}", describe(*v)));
}

std::optional<std::string> Args::optional_string(std::string_view key) const {
    const nlohmann::json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) fail(key, fmt::format("expected a string, found {}", describe(*v)));
    return v->get<std::string>();
}

std::optional<double> Args::optional_number(std::string_view key) const {
    const nlohmann::json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_number()) fail(key, fmt::format("expected a number, found {}", describe(*v)));
    return v->get<double>();
}

}  // namespace corvane::main

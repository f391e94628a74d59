/*
 * Typed readers turn one nlohmann value into a C++ value or an error sentence, and field readers
 * look a key up in an object and put that key in front of the reader's error. kind supplies the
 * noun phrase that each "found ..." ends with. field and optional_field are templates defined only
 * in this file, so the macro at the end instantiates them for the six types that have a read
 * specialisation; any other T has no definition to link against.
 */
#include <limits>

#include "platform/json/json.hpp"

namespace corvane::json {
namespace {

// For example, expected("a boolean", a string value) gives "expected a boolean, found a string".
Error expected(std::string_view what, const Json& found) {
    return error("expected " + std::string(what) + ", found " + std::string(kind(found)));
}

}  // namespace

std::string_view kind(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "an integer";
        case Json::value_t::number_float:
            return "a number";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        // The remaining value types, binary and discarded, end up here.
        default:
            return "binary data";
    }
}

std::string about_key(std::string_view key, std::string_view description) {
    std::string out = "\"" + std::string(key) + "\"";
    // An element index follows the key directly: "apps"[2]: ...
    if (!description.starts_with('[')) out += ": ";
    out += description;
    return out;
}

template <>
Result<bool> read<bool>(const Json& v) {
    if (!v.is_boolean()) return expected("a boolean", v);
    return v.get<bool>();
}

template <>
Result<std::int64_t> read<std::int64_t>(const Json& v) {
    // nlohmann's parser stores non-negative integers as unsigned, so most positive input arrives
    // here. 9223372036854775808, one past the int64 maximum, is refused.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return error("integer out of range");
        }
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return expected("an integer", v);
}

template <>
Result<std::uint64_t> read<std::uint64_t>(const Json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    // A non-negative number can also be held as signed, for example when it was built in code, so
    // only a negative one is refused.
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i < 0) return error("expected a non-negative integer, found a negative integer");
        return static_cast<std::uint64_t>(i);
    }
    return expected("a non-negative integer", v);
}

template <>
Result<double> read<double>(const Json& v) {
    // is_number also holds for integers, so 3 reads as 3.0.
    if (!v.is_number()) return expected("a number", v);
    return v.get<double>();
}

template <>
Result<std::string> read<std::string>(const Json& v) {
    if (!v.is_string()) return expected("a string", v);
    return v.get<std::string>();
}

template <>
Result<std::vector<std::string>> read<std::vector<std::string>>(const Json& v) {
    if (!v.is_array()) return expected("an array of strings", v);
    std::vector<std::string> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_string()) {
            // The message carries only the index; field and optional_field put the key in front of
            // it.
            return error("[" + std::to_string(i) + "]: expected a string, found " + std::string(kind(v[i])));
        }
        out.push_back(v[i].get<std::string>());
    }
    return out;
}

template <class T>
Result<T> field(const Json& object, std::string_view key) {
    if (!object.is_object()) return expected("an object", object);
    auto it = object.find(key);
    // A present null is not treated as missing here: it goes to read, which reports "found null".
    if (it == object.end()) return error("missing key \"" + std::string(key) + "\"");
    auto value = read<T>(*it);
    if (!value) return error(about_key(key, value.error()));
    return value;
}

template <class T>
Result<std::optional<T>> optional_field(const Json& object, std::string_view key) {
    if (!object.is_object()) return expected("an object", object);
    auto it = object.find(key);
    // Only a missing member or a null gives nullopt; any other value must read as T or become an
    // error.
    if (it == object.end() || it->is_null()) return std::optional<T>();
    auto value = read<T>(*it);
    if (!value) return error(about_key(key, value.error()));
    return std::optional<T>(std::move(value).value());
}

#define CORVANE_JSON_FIELDS(T)                                  \
    template Result<T> field<T>(const Json&, std::string_view); \
    template Result<std::optional<T>> optional_field<T>(const Json&, std::string_view);
CORVANE_JSON_FIELDS(bool)
CORVANE_JSON_FIELDS(std::int64_t)
CORVANE_JSON_FIELDS(std::uint64_t)
CORVANE_JSON_FIELDS(double)
CORVANE_JSON_FIELDS(std::string)
CORVANE_JSON_FIELDS(std::vector<std::string>)
#undef CORVANE_JSON_FIELDS

}  // namespace corvane::json

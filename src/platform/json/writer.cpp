/*
 * Serialises through nlohmann's dump, keeping non-ASCII as it is and replacing invalid UTF-8
 * instead of throwing. An indent of 2 gives the pretty layout; -1 gives a single line.
 */
#include "platform/json/json.hpp"

namespace corvane::json {
namespace {

template <class J>
std::string dump(const J& value, int indent) {
    return value.dump(indent, ' ', /*ensure_ascii=*/false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace

std::string pretty(const Ordered& value) { return dump(value, 2); }
std::string pretty(const Json& value) { return dump(value, 2); }
std::string compact(const Ordered& value) { return dump(value, -1); }
std::string compact(const Json& value) { return dump(value, -1); }

}  // namespace corvane::json

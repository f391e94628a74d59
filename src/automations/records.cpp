/*
 * Reads the service's JSON messages into plain values, with no side effects. int_of is the one
 * integer reader: read_incoming and cancelled_id use it for ids and times. retry_after_seconds
 * applies similar digit rules to a header value. automation_name and error_text pick display text
 * with fixed fallbacks.
 */
#include "automations/records.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <string_view>

#include "automations/clock.hpp"
#include "automations/switches.hpp"
#include "platform/text/text.hpp"

namespace corvane::automations {
namespace {

constexpr std::size_t kNameChars = 80;

std::string automation_name(const nlohmann::json& message) {
    const nlohmann::json* name = nullptr;
    if (auto it = message.find("automation"); it != message.end()) {
        // The name may be the "automation" string itself or the "name" inside its object; anything
        // else counts as unnamed.
        if (it->is_string()) name = &*it;
        else if (it->is_object()) {
            if (auto inner = it->find("name"); inner != it->end() && inner->is_string()) name = &*inner;
        }
    }
    if (name != nullptr) {
        auto trimmed = text::trim(name->get_ref<const std::string&>());
        // Blanks around the name are trimmed and only the first 80 are kept. A name that is blank
        // after trimming counts as unnamed.
        if (!trimmed.empty()) return std::string(text::first_chars(trimmed, kNameChars));
    }
    return "An automation";
}

}  // namespace

// Strict: at the expiry second itself the action has not expired yet.
bool Incoming::expired() const { return expires > 0 && now() > expires; }

std::optional<std::int64_t> int_of(const nlohmann::json& value) {
    // nlohmann counts unsigned numbers as integers too, so they are kept out of this branch and
    // range-checked below. Floats match neither branch and give none.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (!value.is_string()) return std::nullopt;
    std::string_view s = text::trim(value.get_ref<const std::string&>());
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Only digits may remain: " -12 " gives -12, while "1e3", "12.0" and "--1" give none.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // Read the magnitude as unsigned, so the most negative value fits too.
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
        if (magnitude > max) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > max + 1) return std::nullopt;
    // "-9223372036854775808" has magnitude max + 1, which has no positive int64, so it maps
    // straight to the minimum.
    if (magnitude == max + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
}

std::optional<Incoming> read_incoming(const nlohmann::json& message) {
    if (!message.is_object()) return std::nullopt;
    auto id_field = message.find("id");
    if (id_field == message.end()) return std::nullopt;
    auto id = int_of(*id_field);
    // Without an integer id the whole message is refused.
    if (!id) return std::nullopt;

    Incoming in;
    in.id = *id;
    in.automation = automation_name(message);
    in.params = nlohmann::json::object();
    if (auto action = message.find("action"); action != message.end() && action->is_object()) {
        if (auto type = action->find("type"); type != action->end() && type->is_string()) {
            in.type = type->get<std::string>();
        }
        if (auto params = action->find("params"); params != action->end() && params->is_object()) {
            in.params = *params;
        }
    }
    // An expiry that is not an integer reads as 0, meaning none. "test" counts only when it is the
    // boolean true.
    if (auto expires = message.find("expires_at"); expires != message.end()) in.expires = int_of(*expires).value_or(0);
    if (auto test = message.find("test"); test != message.end()) in.test = test->is_boolean() && test->get<bool>();
    return in;
}

std::optional<std::int64_t> cancelled_id(const nlohmann::json& item) {
    if (!item.is_object()) return std::nullopt;
    for (const char* key : {"action_id", "action", "target", "id"}) {
        auto it = item.find(key);
        if (it == item.end()) continue;
        // A key whose value is not an integer is passed over: {"action":"x","id":7} gives 7.
        if (auto id = int_of(*it)) return id;
    }
    return std::nullopt;
}

std::vector<Subscription> read_subscriptions(const nlohmann::json& reply) {
    std::vector<Subscription> subs;
    if (!reply.is_object()) return subs;
    auto triggers = reply.find("triggers");
    if (triggers == reply.end() || !triggers->is_array()) return subs;
    for (const auto& element : *triggers) {
        if (!element.is_object()) continue;
        auto type = element.find("type");
        if (type == element.end() || !type->is_string() || !is_trigger_type(type->get_ref<const std::string&>())) {
            continue;
        }
        auto params = element.find("params");
        // Unknown or non-string types are skipped. Params are copied as sent, even when they are
        // not an object.
        subs.push_back(
            Subscription{type->get<std::string>(), params == element.end() ? nlohmann::json::object() : *params});
    }
    return subs;
}
std::optional<std::uint64_t> retry_after_seconds(std::string_view value) {
    for (char c : value) {
        // Rejects controls, the space and non-ASCII bytes but keeps tab; a tab still fails the
        // digit check below.
        if (c != '\t' && (c < 0x21 || c > 0x7e)) return std::nullopt;
    }
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t seconds = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // More digits than fit in 64 bits fail in from_chars and give none.
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return seconds;
}

std::string error_text(std::uint16_t status, const nlohmann::json& body) {
    if (body.is_object()) {
        if (auto it = body.find("error");
            it != body.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
            return it->get<std::string>();
        }
    }
    return fmt::format("Corvane answered {}", status);
}

}  // namespace corvane::automations

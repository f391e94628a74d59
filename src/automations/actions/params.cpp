#include "automations/actions/params.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "automations/clock.hpp"
#include "platform/text/text.hpp"

namespace corvane::automations::actions {
namespace {

constexpr std::size_t kSummaryChars = 300;
constexpr std::size_t kMaxUrlBytes = 2000;
constexpr std::int64_t kDefaultWait = 600;  // seconds a question waits without an expiry
constexpr std::int64_t kLongestWait = 86400;

const nlohmann::json& at(const nlohmann::json& params, std::string_view key) {
    static const nlohmann::json null;
    if (!params.is_object()) return null;
    auto it = params.find(key);
    return it == params.end() ? null : *it;
}

std::optional<double> parse_number(std::string_view s) {
    s = text::trim(s);
    while (!s.empty() && s.back() == '%') s.remove_suffix(1);
    s = text::trim(s);
    // from_chars takes a "-" but not a "+".
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('-') || s.starts_with('+')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// A number clamped to lo..hi and rounded, halves away from zero.
long long whole(double value, double lo, double hi) { return std::llround(std::clamp(value, lo, hi)); }

}  // namespace

std::string text(const nlohmann::json& params, std::string_view key, std::size_t max_chars) {
    const auto& value = at(params, key);
    std::string out;
    if (value.is_string()) out = text::trim(value.get_ref<const std::string&>());
    else if (value.is_number()) out = value.dump();
    else if (value.is_boolean()) out = value.get<bool>() ? "true" : "false";
    return std::string(text::first_chars(out, max_chars));
}

std::optional<double> number(const nlohmann::json& params, std::string_view key) {
    const auto& value = at(params, key);
    std::optional<double> out;
    if (value.is_string()) out = parse_number(value.get_ref<const std::string&>());
    else if (value.is_number()) out = value.get<double>();
    if (out && !std::isfinite(*out)) return std::nullopt;
    return out;
}

std::optional<bool> boolean(const nlohmann::json& params, std::string_view key) {
    const auto& value = at(params, key);
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return value.get<std::uint64_t>() != 0;
    }
    if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
    if (!value.is_string()) return std::nullopt;
    auto word = text::to_lower(text::trim(value.get_ref<const std::string&>()));
    if (word == "1" || word == "on" || word == "yes" || word == "true") return true;
    if (word == "0" || word == "no" || word == "off" || word == "false") return false;
    return std::nullopt;
}

bool web_url(std::string_view s) {
    std::string head(s.substr(0, 8));
    std::transform(head.begin(), head.end(), head.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    bool scheme = head.starts_with("https://") || head.starts_with("http://");
    return scheme && s.size() <= kMaxUrlBytes && !text::has_white_space(s);
}

std::string clip(std::string_view s, std::size_t max_chars) {
    if (text::count_chars(s) <= max_chars) return std::string(s);
    return std::string(text::first_chars(s, max_chars)) + "…";
}

std::int64_t deadline(const Incoming& incoming) {
    const std::int64_t at = now();
    if (incoming.expires <= at) return at + kDefaultWait;
    return std::min(at + kLongestWait, incoming.expires);
}

std::string cancel_words(std::string_view reason, std::string_view answered_on) {
    if (reason == "timed_out") return "Nobody answered in time";
    if (reason == "answered_elsewhere") {
        return answered_on.empty() ? std::string("Answered on another device")
                                   : fmt::format("Answered on {}", answered_on);
    }
    if (reason == "automation_stopped") return "The automation stopped";
    return "Called off";
}

std::string describe(std::string_view type, const nlohmann::json& params) {
    auto first_of = [&](std::string_view a, std::string_view b, std::size_t n) {
        auto out = text(params, a, n);
        return out.empty() ? text(params, b, n) : out;
    };
    std::string summary;
    if (type == "notify") {
        summary = first_of("title", "message", 80);
    } else if (type == "ask" || type == "ask_text" || type == "ask_number") {
        summary = first_of("message", "title", 80);
    } else if (type == "clipboard") {
        summary = text(params, "text", 60);
    } else if (type == "ring") {
        if (auto seconds = number(params, "seconds")) summary = fmt::format("{} s", whole(*seconds, 5, 120));
    } else if (type == "set_volume") {
        if (auto level = number(params, "level")) summary = fmt::format("{}%", whole(*level, 0, 100));
        else if (auto mute = boolean(params, "mute")) summary = *mute ? "mute" : "unmute";
    } else if (type == "get_values") {
        const auto& fields = at(params, "fields");
        if (fields.is_array()) {
            bool first = true;
            for (const auto& field : fields) {
                if (!field.is_string()) continue;
                // An empty entry keeps its place: the joined text shows every entry.
                if (!std::exchange(first, false)) summary += ", ";
                summary += field.get_ref<const std::string&>();
            }
        }
    } else if (type == "run_command") {
        summary = text(params, "command", 300);
    } else if (type == "media") {
        summary = text(params, "command", 20);
        std::replace(summary.begin(), summary.end(), '_', '/');
    } else if (type == "speak") {
        summary = text(params, "text", 80);
    } else if (type == "open_url") {
        summary = text(params, "url", 120);
    } else if (type == "open_app") {
        summary = text(params, "app", 80);
    }
    return clip(summary, kSummaryChars);
}

}  // namespace corvane::automations::actions

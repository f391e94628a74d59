/*
 * Turns a reply's status and Content-Range into a verdict, and a verdict into a failure text. It
 * also holds the size checks used while a body streams and after it ends. parse_content_range is
 * only called by judge here, and number and trimmed are its helpers. Every function reads only its
 * arguments and returns a value, so the download loop may call them in any order.
 */
#include "receive/fetch_rules.hpp"

#include <fmt/format.h>

#include <charconv>

namespace corvane::receive {
namespace {

// A whole decimal number: digits only, nothing around them.
std::optional<std::uint64_t> number(std::string_view s) {
    // from_chars takes no leading '+', '-' or blank, and values above 18446744073709551615 give
    // result_out_of_range, so each of these yields nothing.
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end check rejects trailing text, so "12a" yields nothing instead of 12.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Only spaces and tabs are removed; any other whitespace stays and then fails the number check.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view value) {
    value = trimmed(value);
    // The unit must be "bytes " in lower case; extra blanks after it are then trimmed.
    if (!value.starts_with("bytes ")) return std::nullopt;
    value = trimmed(value.substr(6));
    const auto dash = value.find('-');
    const auto slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
    auto first = number(value.substr(0, dash));
    auto last = number(value.substr(dash + 1, slash - dash - 1));
    // A last equal to first, a single byte, is accepted.
    if (!first || !last || *last < *first) return std::nullopt;
    ContentRange range{*first, *last, std::nullopt};
    const std::string_view total = value.substr(slash + 1);
    if (total != "*") {
        range.total = number(total);
        // The total must exceed the last byte: "0-99/100" passes, "0-99/99" yields nothing.
        if (!range.total || *range.total <= *last) return std::nullopt;
    }
    return range;
}

Verdict judge(long status, std::uint64_t written, const std::optional<std::string>& content_range,
              std::optional<std::uint64_t> announced) {
    switch (status) {
        case 200:
            // A 200 after bytes were written answers the ranged request with the body from byte 0,
            // which would not continue the part file.
            return written == 0 ? Verdict::stream : Verdict::broke_off;
        case 206: {
            // A 206 to the first, unranged request, or one without a Content-Range, cannot be
            // placed in the part file.
            if (written == 0 || !content_range) return Verdict::broke_off;
            auto range = parse_content_range(*content_range);
            // With 1000 bytes written, the reply must start at byte 1000; "bytes 999-..." or
            // "bytes 1001-..." break off.
            if (!range || range->first != written) return Verdict::broke_off;
            // The total check is skipped when the total is "*" or no size was announced.
            if (announced && range->total && *range->total != *announced) return Verdict::broke_off;
            return Verdict::stream;
        }
        case 404:
            return Verdict::deleted;
        case 410:
            return Verdict::expired;
        default:
            return Verdict::error_text;
    }
}

// Stream, error_text and broke_off all fall to the default, the retryable "broke off" text.
Failed failure_of(Verdict verdict) {
    switch (verdict) {
        case Verdict::deleted:
            return {texts::kDeleted, false};
        case Verdict::expired:
            return {texts::kExpired, false};
        default:
            return {texts::kBrokeOff, true};
    }
}

bool overflows(std::uint64_t written, std::optional<std::uint64_t> announced) {
    // Exactly 2147483648 bytes pass and 2147483649 overflow. With 500 announced, 501 written
    // overflows.
    return written > kLargestFile || (announced && written > *announced);
}

bool complete(bool broken, std::uint64_t written, std::optional<std::uint64_t> announced) {
    // With 500 announced, 499 bytes are not complete. With nothing announced, any unbroken end
    // counts, even at 0 bytes.
    return !broken && (!announced || written == *announced);
}

std::string not_saved(std::string_view error) { return fmt::format("It couldn't be saved ({}).", error); }

std::string folder_unusable(std::string_view folder, std::string_view error) {
    return fmt::format("The folder {} can't be used ({}).", folder, error);
}

}  // namespace corvane::receive

/*
 * Parses strict SemVer 2.0 text into a Version and orders two versions by precedence.
 * parse_version removes build metadata after the first '+', then the pre-release after the first
 * '-'. It checks each dot-separated identifier with split and valid_identifiers, then reads the
 * three core numbers through number. compare decides on the core numbers first, then compares the
 * pre-release lists identifier by identifier, and on a tie the list lengths.
 */
#include "updater/semver.hpp"

#include <algorithm>
#include <charconv>

namespace corvane::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// A numeric part: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
    // "0" alone passes, "01" does not; a value above 2^64−1 makes from_chars report out of range,
    // so it also gives nothing.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Empty pieces are kept: "a..b" gives "a", "", "b", "1." gives "1", "", and "" gives one empty
// piece, so valid_identifiers and the core-count check can reject them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        auto at = s.find(sep);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

bool valid_identifiers(std::string_view s) {
    for (auto id : split(s, '.')) {
        if (id.empty() || !std::all_of(id.begin(), id.end(), is_ident_char)) return false;
    }
    return true;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    // Metadata identifiers are checked and then dropped; leading zeros are allowed there, unlike
    // in the pre-release. A second '+' fails because '+' is not an identifier character.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        if (!valid_identifiers(text.substr(plus + 1))) return std::nullopt;
        text = text.substr(0, plus);
    }
    std::string_view pre;
    bool has_pre = false;
    // The dash is searched only before '+', so "1.0.0+a-b" keeps "a-b" as metadata; later dashes
    // stay in the pre-release, so "1.0.0-rc-1" gives the one identifier "rc-1".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        text = text.substr(0, dash);
        has_pre = true;
        if (!valid_identifiers(pre)) return std::nullopt;
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    Version v{*major, *minor, *patch, {}};
    if (has_pre) {
        for (auto id : split(pre, '.')) {
            // Numeric identifiers must not carry leading zeros.
            if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
            v.pre.emplace_back(id);
        }
    }
    return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A release ranks above its own pre-releases: 1.0.0 > 1.0.0-rc.1.
    if (a.pre.empty() != b.pre.empty()) {
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
        const auto& x = a.pre[i];
        const auto& y = b.pre[i];
        bool xn = all_digits(x), yn = all_digits(y);
        if (xn && yn) {
            // Compare numerically without overflow: no leading zeros, so length first.
            if (auto c = x.size() <=> y.size(); c != 0) return c;
            if (auto c = x.compare(y) <=> 0; c != 0) return c;
        } else if (xn != yn) {
            // Numeric identifiers rank below alphanumeric ones: "1" < "alpha".
            return xn ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = x.compare(y) <=> 0; c != 0) {
            return c;
        }
    }
    // All shared identifiers equal: the longer list wins, so 1.0.0-alpha < 1.0.0-alpha.1.
    return a.pre.size() <=> b.pre.size();
}

}  // namespace corvane::updater

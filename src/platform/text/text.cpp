/*
 * Implements the text helpers on one strict UTF-8 decoder. decode reads either one character or
 * one maximal invalid subpart at a position, and the walking functions advance by its len, so they
 * all cut the input into the same units. Valid units carry their scalar value; invalid ones carry
 * U+FFFD, and each caller copies, replaces, counts or stops on them. Character classes and
 * single-character lower-casing come from GLib's Unicode tables, while percent_encode and the
 * ASCII helpers work on single bytes.
 */
#include "platform/text/text.hpp"

#include <glib.h>

#include <charconv>
#include <vector>

namespace corvane::text {
namespace {

constexpr char32_t replacement = 0xFFFD;

struct Unit {
    char32_t c;       // the scalar value, or U+FFFD for an invalid subpart
    std::size_t len;  // bytes taken from the input
    bool valid;
};

// Decodes the character at s[pos]. An invalid sequence is cut at the first byte that
// cannot continue it (the maximal subpart), and at least one byte is taken.
Unit decode(std::string_view s, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) return {b0, 1, true};

    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    char32_t c;
    // Lead bytes fix the length and the payload bits: C2..DF take one continuation byte, E0..EF
    // two and F0..F4 three.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2, c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3, c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // no overlong forms
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        // Bytes 80..C1 and F5..FF never start a character (continuation bytes, overlong two-byte
        // leads, leads beyond U+10FFFF), so each is one invalid unit of one byte.
        return {replacement, 1, false};
    }

    for (std::size_t i = 1; i <= need; ++i) {
        // Input that ends inside a sequence yields one unit of the bytes seen: "\xE2\x82" at the
        // end has len 2.
        if (pos + i >= s.size()) return {replacement, i, false};
        const unsigned char b = byte(pos + i);
        const bool fits = i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        // The byte that does not fit is left for the next unit: "\xE2\x41" gives U+FFFD of len 1,
        // then 'A'.
        if (!fits) return {replacement, i, false};
        // Each continuation adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        c = (c << 6) | (b & 0x3F);
    }
    return {c, need + 1, true};
}

void append_utf8(std::string& out, char32_t c) {
    // Encodes by range: 0xE9 is below 0x800 and becomes C3 A9.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Case_Ignorable, closely enough: marks, format characters, modifier letters and symbols,
// and the apostrophes and word-inner punctuation of Word_Break MidLetter/MidNumLet.
bool case_ignorable(char32_t c) {
    // General categories are checked first; the listed punctuation code points below are matched
    // one by one.
    switch (g_unichar_type(c)) {
        case G_UNICODE_NON_SPACING_MARK:
        case G_UNICODE_ENCLOSING_MARK:
        case G_UNICODE_FORMAT:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_MODIFIER_SYMBOL:
            return true;
        default:
            break;
    }
    switch (c) {
        case 0x0027:
        case 0x002E:
        case 0x003A:
        case 0x00B7:
        case 0x0387:
        case 0x055F:
        case 0x05F4:
        case 0x2018:
        case 0x2019:
        case 0x2024:
        case 0x2027:
        case 0xFE13:
        case 0xFE52:
        case 0xFE55:
        case 0xFF07:
        case 0xFF0E:
        case 0xFF1A:
            return true;
        default:
            return false;
    }
}

bool cased(char32_t c) { return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c); }

// Whether, skipping case-ignorable characters, the first character met is cased.
template <class It>
bool cased_after_ignorables(It begin, It end) {
    // An invalid unit ends the search as "not cased".
    for (It it = begin; it != end; ++it) {
        if (!it->valid) return false;
        if (!case_ignorable(it->c)) return cased(it->c);
    }
    return false;
}

}  // namespace

std::string to_lower(std::string_view s) {
    // All units are decoded first so that a capital sigma can look at the characters on both sides
    // of it.
    std::vector<Unit> units;
    for (std::size_t pos = 0; pos < s.size();) {
        units.push_back(decode(s, pos));
        pos += units.back().len;
    }
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    for (std::size_t i = 0; i < units.size(); pos += units[i].len, ++i) {
        const Unit& u = units[i];
        if (!u.valid) {
            // Invalid bytes are copied unchanged, not replaced with U+FFFD.
            out.append(s.substr(pos, u.len));
        } else if (u.c == 0x0130) {  // capital I with dot above
            out += 'i';
            append_utf8(out, 0x0307);
        } else if (u.c == 0x03A3) {  // capital sigma: final form at the end of a word
            // The reverse iterator starts at units[i-1] and scans backwards. For "ΟΔΟΣ" the sigma
            // has a cased letter before it and none after, so it becomes ς. A lone "Σ" has nothing
            // cased before it and becomes σ.
            const bool final =
                cased_after_ignorables(units.rbegin() + static_cast<std::ptrdiff_t>(units.size() - i), units.rend()) &&
                !cased_after_ignorables(units.begin() + static_cast<std::ptrdiff_t>(i + 1), units.end());
            append_utf8(out, final ? 0x03C2 : 0x03C3);
        } else {
            // Any other valid character takes GLib's single-character lower-case mapping.
            append_utf8(out, g_unichar_tolower(u.c));
        }
    }
    return out;
}

std::string percent_encode(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // The unreserved characters of RFC 3986 are kept; every other byte is escaped, including
        // each byte of a multibyte character.
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                                b == '-' || b == '.' || b == '_' || b == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            // The high nibble comes first: a space, 0x20, becomes "%20".
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
    }
    return out;
}

bool is_utf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Unit u = decode(bytes, pos);
        if (!u.valid) return false;
        pos += u.len;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    // Valid input is copied whole without a second decode.
    if (is_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Unit u = decode(bytes, pos);
        // Valid units keep their input bytes; each invalid unit, however many bytes it holds,
        // becomes the three bytes of one U+FFFD.
        if (u.valid) out.append(bytes.substr(pos, u.len));
        else append_utf8(out, replacement);
        pos += u.len;
    }
    return out;
}

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x0009:
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0020:
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // Covers U+2000..U+200A, the typographic spaces, which the cases above do not list.
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_start(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const Unit u = decode(s, pos);
        // An invalid unit counts as content and stops the trimming.
        if (!u.valid || !is_white_space(u.c)) break;
        pos += u.len;
    }
    return s.substr(pos);
}

std::string_view trim_end(std::string_view s) {
    // Walk forwards: characters cannot be decoded backwards reliably in invalid input.
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        const Unit u = decode(s, pos);
        pos += u.len;
        // end is just past the last unit that is not white space, so empty or all-white-space
        // input gives "".
        if (!u.valid || !is_white_space(u.c)) end = pos;
    }
    return s.substr(0, end);
}

// The start is trimmed first, so trim_end walks only what remains.
std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

bool has_white_space(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        const Unit u = decode(s, pos);
        // Invalid units are never white space.
        if (u.valid && is_white_space(u.c)) return true;
        pos += u.len;
    }
    return false;
}

std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    // Each invalid subpart counts as one character.
    for (std::size_t pos = 0; pos < s.size(); ++n) pos += decode(s, pos).len;
    return n;
}

std::string_view first_chars(std::string_view s, std::size_t n) {
    std::size_t pos = 0;
    // Stops after n units or at the end of the input; n of 0 gives "".
    for (std::size_t taken = 0; taken < n && pos < s.size(); ++taken) pos += decode(s, pos).len;
    return s.substr(0, pos);
}

std::optional<std::int64_t> parse_int64(std::string_view s) {
    // A sign alone ("-") leaves no digits and is refused, as are "+5", " 5" and "5 ".
    std::string_view digits = s.starts_with('-') ? s.substr(1) : s;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // A value outside the 64-bit range fails in from_chars: "9223372036854775808" gives nullopt,
    // while "-9223372036854775808" parses.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::string_view first_bytes(std::string_view s, std::size_t n) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t len = decode(s, pos).len;
        // A unit that would pass n bytes is not taken: "é" (two bytes) with n of 1 gives "".
        // Invalid units count by their byte length.
        if (pos + len > n) break;
        pos += len;
    }
    return s.substr(0, pos);
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    // With equal sizes, a matching prefix is the whole string.
    return a.size() == b.size() && starts_with_ignoring_case(a, b);
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    // Compares byte by byte, so a multibyte character matches only when its bytes are identical.
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
    }
    return true;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    // Compares only the last suffix.size() bytes of the text.
    return text.size() >= suffix.size() && equals_ignoring_case(text.substr(text.size() - suffix.size()), suffix);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // Only a-z change; bytes of multibyte characters are left as they are.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace corvane::text

#include "platform/text/escape.hpp"

#include <glib.h>

#include <fmt/format.h>

#include "platform/text/text.hpp"

namespace corvane::text {
namespace {

// Default_Ignorable_Code_Point ranges that are not already control or format characters:
// they show as nothing.
bool default_ignorable(char32_t c) {
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || (c >= 0x180B && c <= 0x180F) ||
           c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) ||
           (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF) ||
           c == 0x2800;  // the blank braille pattern shows as a space
}

bool hidden(char32_t c) {
    if (c == ' ') return false;
    switch (g_unichar_type(c)) {
        case G_UNICODE_CONTROL:
        case G_UNICODE_FORMAT:
        case G_UNICODE_UNASSIGNED:
        case G_UNICODE_PRIVATE_USE:
        case G_UNICODE_SURROGATE:
        case G_UNICODE_SPACE_SEPARATOR:
        case G_UNICODE_LINE_SEPARATOR:
        case G_UNICODE_PARAGRAPH_SEPARATOR:
            return true;
        default:
            return default_ignorable(c);
    }
}

}  // namespace

std::string escape_hidden(std::string_view s) {
    const std::string valid = utf8_lossy(s);
    const char* end = valid.data() + valid.size();
    // Backslashes are doubled whenever the text shown could otherwise be read as holding
    // an escape: a typed "\n" must not look like a real line feed.
    bool double_backslashes = false;
    for (const char* p = valid.data(); p < end && !double_backslashes; p = g_utf8_next_char(p)) {
        const auto c = static_cast<char32_t>(g_utf8_get_char(p));
        if (c == '\\')
            double_backslashes = p + 1 < end && std::string_view("nrtu\\").find(p[1]) != std::string_view::npos;
        else double_backslashes = c == '\n' || c == '\r' || c == '\t' || hidden(c);
    }
    std::string out;
    out.reserve(valid.size());
    for (const char* p = valid.data(); p < end;) {
        const char* next = g_utf8_next_char(p);
        const auto c = static_cast<char32_t>(g_utf8_get_char(p));
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c == '\\' && double_backslashes) out += "\\\\";
        else if (hidden(c)) out += fmt::format("\\u{{{:04X}}}", static_cast<std::uint32_t>(c));
        else out.append(p, next);
        p = next;
    }
    return out;
}

}  // namespace corvane::text

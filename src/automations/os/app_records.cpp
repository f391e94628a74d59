/*
 * Pure text handling for desktop entries and app lookups. norm reduces a name to lower-cased
 * letters and digits, and find_app compares that key against each app's name, program key and id
 * in four passes, from strictest to loosest. exec_key picks the program out of an Exec line, and
 * parse_desktop_entry reads the [Desktop Entry] group of a file. Text is first made valid UTF-8
 * with text::utf8_lossy, because the character walkers step with g_utf8_next_char and need valid
 * input.
 */
#include "automations/os/app_records.hpp"

#include <glib.h>

#include <algorithm>

#include "platform/text/text.hpp"

namespace corvane::automations::os {
namespace {

// The characters of valid UTF-8 text.
template <class F>
void each_char(std::string_view valid, F&& f) {
    // Each step hands f the code point for classifying and its own bytes, so lower-casing works on
    // the original UTF-8 bytes of that one character.
    for (const char* p = valid.data(); p < valid.data() + valid.size(); p = g_utf8_next_char(p)) {
        const char* next = g_utf8_next_char(p);
        f(static_cast<char32_t>(g_utf8_get_char(p)), std::string_view(p, static_cast<std::size_t>(next - p)));
    }
}

// Letters and digits in the sense of the Unicode Alphabetic and Numeric properties, as
// far as the general category tells them apart.
bool letter_or_digit(char32_t c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_LOWERCASE_LETTER:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_OTHER_LETTER:
        case G_UNICODE_TITLECASE_LETTER:
        case G_UNICODE_UPPERCASE_LETTER:
        case G_UNICODE_LETTER_NUMBER:
        case G_UNICODE_DECIMAL_NUMBER:
        case G_UNICODE_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

bool ends_with_exe(std::string_view s) { return text::ends_with_ignoring_case(s, ".exe"); }

std::string_view after_last(std::string_view s, char sep) {
    const auto at = s.rfind(sep);
    return at == std::string_view::npos ? s : s.substr(at + 1);
}

}  // namespace

std::string norm(std::string_view name) {
    const std::string valid = text::utf8_lossy(name);
    std::string_view s = text::trim(valid);
    // The suffix is dropped before filtering: otherwise only the dot would vanish and "Tool.EXE"
    // would give "toolexe" instead of "tool".
    if (ends_with_exe(s)) s.remove_suffix(4);
    std::string key;
    each_char(s, [&](char32_t c, std::string_view bytes) {
        // Spaces, punctuation and symbols are dropped; kept characters are lower-cased one at a
        // time through text::to_lower on their bytes.
        if (letter_or_digit(c)) key += text::to_lower(bytes);
    });
    return key;
}

std::optional<InstalledApp> find_app(const std::vector<InstalledApp>& apps, std::string_view name) {
    const std::string want = norm(name);
    // A name of only punctuation, such as "...", gives an empty key, which would be a prefix and
    // substring of every name and so match anything.
    if (want.empty()) return std::nullopt;
    // Each pass returns the first hit in list order, and a stricter pass always runs to the end
    // first. An exact name match late in the list therefore beats a program-key match earlier in
    // it.
    for (const auto& app : apps) {
        if (norm(app.name) == want) return app;
    }
    for (const auto& app : apps) {
        // after_last on an id such as org.example.Viewer gives "Viewer", whose key "viewer"
        // matches a request for "Viewer".
        if (norm(app.exec_key) == want || norm(app.id) == want || norm(after_last(app.id, '.')) == want) return app;
    }
    for (const auto& app : apps) {
        if (norm(app.name).starts_with(want)) return app;
    }
    for (const auto& app : apps) {
        if (norm(app.name).find(want) != std::string::npos) return app;
    }
    return std::nullopt;
}

namespace {

// Runs of white space (as text::is_white_space judges it) give no empty words; the views point
// into `valid`, which must outlive them.
std::vector<std::string_view> words(std::string_view valid) {
    std::vector<std::string_view> out;
    const char* start = nullptr;
    const char* end = valid.data() + valid.size();
    for (const char* p = valid.data(); p < end; p = g_utf8_next_char(p)) {
        const bool blank = text::is_white_space(static_cast<char32_t>(g_utf8_get_char(p)));
        if (blank && start) {
            out.emplace_back(start, static_cast<std::size_t>(p - start));
            start = nullptr;
        } else if (!blank && !start) {
            start = p;
        }
    }
    if (start) out.emplace_back(start, static_cast<std::size_t>(end - start));
    return out;
}

// Field codes ("%U") and the flatpak export's file-forwarding marks ("@@u", "@@") stand
// for arguments, not for the program.
bool placeholder(std::string_view word) {
    // Option words count as placeholders too, so the last non-placeholder word of a flatpak line
    // is the app id rather than a trailing flag.
    return word.starts_with('-') || word.starts_with('%') || word.starts_with("@@");
}

}  // namespace

std::string exec_key(std::string_view exec) {
    const std::string valid = text::utf8_lossy(exec);
    const auto all = words(valid);
    std::size_t i = 0;
    auto skip_assignments = [&] {
        while (i < all.size() && all[i].find('=') != std::string_view::npos) ++i;
    };
    // Leading VAR=value words are skipped, then one "env" and any assignments after it; in "env
    // FOO=1 /opt/tool/bin/Tool --new" the index stops at the path.
    skip_assignments();
    if (i < all.size() && all[i] == "env") {
        ++i;
        skip_assignments();
    }
    std::string_view program = i < all.size() ? all[i] : std::string_view{};
    // For flatpak, the key comes from the last word that is not a placeholder, the app id: its
    // last dotted part, lower-cased. A flatpak line with no such word gives an empty key.
    if (program == "flatpak" || program == "/usr/bin/flatpak") {
        std::string_view last;
        for (auto w : all) {
            if (!placeholder(w)) last = w;
        }
        return text::to_lower(after_last(last, '.'));
    }
    while (program.starts_with('"')) program.remove_prefix(1);
    while (program.ends_with('"')) program.remove_suffix(1);
    // Quotes are stripped only at the ends, and the directory part is dropped; case is kept,
    // unlike in the flatpak branch. An empty Exec line gives an empty key.
    return std::string(after_last(program, '/'));
}

std::optional<DesktopEntry> parse_desktop_entry(std::string_view text) {
    DesktopEntry entry;
    bool inside = false, hidden = false, application = false;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The last line needs no trailing newline; a "\r" before the newline is removed next, so
        // CRLF files parse the same.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = text::trim(line);
        if (line.empty()) continue;
        if (line.starts_with('[')) {
            // Any other group header closes the Desktop Entry group, so keys from action groups
            // never overwrite the entry's Name or Exec.
            inside = line == "[Desktop Entry]";
            continue;
        }
        if (!inside) continue;
        // Only the unlocalized key matches, because "Name[de]=" does not start with "Name="; a
        // repeated Name= or Exec= overwrites the earlier value.
        if (line.starts_with("Name=")) {
            entry.name = text::trim(line.substr(5));
        } else if (line.starts_with("Exec=")) {
            entry.exec = text::trim(line.substr(5));
        } else if (line == "Hidden=true" || line == "NoDisplay=true") {
            hidden = true;
        } else if (line.starts_with("Type=")) {
            application = text::trim(line.substr(5)) == "Application";
        }
    }
    // A missing Type line leaves application false, so such a file is rejected just like a
    // non-Application type.
    if (hidden || !application || entry.name.empty()) return std::nullopt;
    return entry;
}

}  // namespace corvane::automations::os

#include "send/names.hpp"

#include <fmt/format.h>
#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <optional>
#include <utility>

#include "platform/desktop/user_dirs.hpp"
#include "platform/text/text.hpp"

namespace corvane::send {
namespace {

bool removed_char(unsigned char c) {
    return c < 0x20 || c == 0x7F || std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos;
}

// Characters that change how a name reads without being seen: the C1 controls, the
// bidirectional controls (a right-to-left override makes "x\u202Egnp.sh" show as
// "xhs.png"), the zero-width space and other invisible format characters, and the line
// and paragraph separators. The zero-width non-joiner and joiner (U+200C, U+200D) stay:
// Persian, Urdu and Indic names need them to spell words, and emoji sequences to stay
// one picture.
bool invisible(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x200B || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || c == 0x2060 || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// The first character of `s`, which is valid UTF-8: its length in bytes and its value.
std::pair<std::size_t, char32_t> decode(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
    const char32_t lead = b(0);
    if (lead < 0x80) return {1, lead};
    if (lead < 0xE0) return {2, ((lead & 0x1F) << 6) | (b(1) & 0x3F)};
    if (lead < 0xF0) return {3, ((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F)};
    return {4, ((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F)};
}

// The steps both names share: the last path component, without control, invisible and
// reserved characters, trimmed, without leading dots and trailing dots and spaces.
std::string stripped(std::string_view name) {
    if (auto sep = name.find_last_of("/\\"); sep != std::string_view::npos) name = name.substr(sep + 1);
    const std::string valid = text::utf8_lossy(name);
    std::string kept;
    for (std::size_t i = 0; i < valid.size();) {
        const auto [len, c] = decode(std::string_view(valid).substr(i));
        if (!(c < 0x80 && removed_char(static_cast<unsigned char>(c))) && !invisible(c)) kept.append(valid, i, len);
        i += len;
    }
    std::string_view s = text::trim(kept);
    while (!s.empty() && s.front() == '.') s.remove_prefix(1);
    while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.remove_suffix(1);
    return std::string(s);
}

// Stem and extension ("." included) split at the last "." that is not the first character.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

std::string_view within(std::string_view s, std::size_t chars, std::size_t bytes) {
    return text::first_bytes(text::first_chars(s, chars), bytes);
}

// Cuts a name to the limits; the extension stays when a stem can stay beside it.
std::string fit(std::string_view name) {
    if (text::count_chars(name) <= kNameChars && name.size() <= kNameBytes) return std::string(name);
    auto [stem, ext] = split_extension(name);
    const std::size_t ext_chars = text::count_chars(ext);
    if (!ext.empty() && ext_chars < kNameChars && ext.size() < kNameBytes) {
        std::string_view kept = within(stem, kNameChars - ext_chars, kNameBytes - ext.size());
        if (!kept.empty()) return std::string(kept) + std::string(ext);
    }
    return std::string(within(name, kNameChars, kNameBytes));
}

bool occupied(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A path without trailing separators ("/" stays "/").
std::filesystem::path without_trailing_slash(const std::filesystem::path& p) {
    std::string s = p.native();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

std::string clean_name(std::string_view name) {
    std::string out = fit(stripped(name));
    return out.empty() ? "file" : out;
}

std::string sent_name(std::string_view name) {
    std::string out(text::first_chars(stripped(name), kNameChars));
    return out.empty() ? "file" : out;
}

std::string part_name(std::string_view name, std::string_view item_id) {
    constexpr std::string_view suffix = ".corvane-part";
    constexpr std::size_t longest_id = 64;
    std::string id = text::percent_encode(item_id);
    if (id.size() > longest_id) {
        static const bool ready = sodium_init() >= 0;
        (void)ready;
        // "%h" never comes out of the encoder, so a hashed id cannot meet an encoded one.
        std::array<unsigned char, 16> hash{};
        crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(item_id.data()),
                           item_id.size(), nullptr, 0);
        id = "%h";
        for (unsigned char b : hash) id += fmt::format("{:02x}", b);
    }
    const std::size_t room = 255 - 2 - suffix.size() - id.size();
    return fmt::format(".{}.{}{}", text::first_bytes(name, room), id, suffix);
}

std::string numbered_name(std::string_view name, std::uint64_t n) {
    if (n == 0) return std::string(name);
    auto [stem, ext] = split_extension(name);
    return fmt::format("{} ({}){}", stem, n, ext);
}

std::filesystem::path free_path(const std::filesystem::path& folder, std::string_view name) {
    for (std::uint64_t n = 0;; ++n) {
        auto candidate = folder / numbered_name(name, n);
        if (!occupied(candidate)) return candidate;
    }
}

bool is_image(const std::filesystem::path& path) {
    const std::string file = path.filename().string();
    auto [stem, ext] = split_extension(file);
    if (ext.empty() || !text::is_utf8(ext)) return false;
    const std::string e = text::ascii_lower(ext.substr(1));
    return e == "png" || e == "jpg" || e == "jpeg" || e == "gif" || e == "webp";
}

std::filesystem::path save_dir(const Config& config) {
    if (auto chosen = text::trim(config.save_dir); !chosen.empty()) return std::filesystem::path(std::string(chosen));
    if (auto downloads = desktop::download_folder()) return *downloads;
    if (auto home = desktop::home_folder(); !home.empty()) return home / "Downloads";
    return ".";
}

const char* mime_of(std::string_view name) {
    static constexpr std::pair<std::string_view, const char*> types[] = {
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"heic", "image/heic"},
        {"svg", "image/svg+xml"},
        {"pdf", "application/pdf"},
        {"txt", "text/plain"},
        {"log", "text/plain"},
        {"md", "text/plain"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"json", "application/json"},
        {"zip", "application/zip"},
        {"mp3", "audio/mpeg"},
        {"m4a", "audio/mp4"},
        {"ogg", "audio/ogg"},
        {"opus", "audio/ogg"},
        {"wav", "audio/wav"},
        {"flac", "audio/flac"},
        {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},
        {"mov", "video/quicktime"},
        {"mkv", "video/x-matroska"},
        {"webm", "video/webm"},
        {"apk", "application/vnd.android.package-archive"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    };
    constexpr const char* unknown = "application/octet-stream";
    // A name without "." is its own extension.
    auto dot = name.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? name : name.substr(dot + 1);
    if (ext.empty()) return unknown;
    const std::string key = text::ascii_lower(ext);
    for (const auto& [e, type] : types)
        if (e == key) return type;
    return unknown;
}

std::string human(std::uint64_t bytes) {
    constexpr std::uint64_t kib = 1024, mib = kib * 1024, gib = mib * 1024;
    if (bytes < kib) return fmt::format("{} bytes", bytes);
    if (bytes < mib) return fmt::format("{} KB", bytes / kib);
    if (bytes < gib) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / static_cast<double>(mib));
    return fmt::format("{:.1f} GB", static_cast<double>(bytes) / static_cast<double>(gib));
}

std::string folder_label(const std::filesystem::path& folder) {
    const auto plain = without_trailing_slash(folder);
    if (auto downloads = desktop::download_folder(); downloads && without_trailing_slash(*downloads) == plain)
        return "Downloads";
    const auto last = plain.filename();
    if (last.empty() || plain == "/") return text::utf8_lossy(plain.native());
    return text::utf8_lossy(last.native());
}

}  // namespace corvane::send

#pragma once
// File names and folders of the transfers: the safe name a received file is saved
// under, its hidden part file, a free name beside files that exist, the save folder,
// media types of sent files, and sizes and folders as people read them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/settings.hpp"

namespace corvane::send {

// Limits of a saved name: the characters a name keeps, and the bytes it may take so that
// it still fits the file system's 255-byte limit with a " (n)" added.
inline constexpr std::size_t kNameChars = 150;
inline constexpr std::size_t kNameBytes = 200;

// A name that stays inside its folder: the part after the last "/" or "\\", without
// control characters, bidirectional controls and other invisible characters (the
// zero-width non-joiner and joiner excepted: scripts and emoji need them), line and
// paragraph separators and < > : " | ? *, trimmed, without leading dots and trailing
// dots and spaces, at most kNameChars characters and kNameBytes bytes with its extension
// kept; "file" when nothing is left.
std::string clean_name(std::string_view name);

// The name a sent file goes out under: cleaned the same way but cut to kNameChars
// characters only; the byte limit is this computer's disk's, not the receiver's.
std::string sent_name(std::string_view name);

// The hidden part file of a download: ".{name}.{id}.corvane-part", the id percent-encoded
// (so it holds no "/"), a very long id replaced by its hash, the whole within 255 bytes.
std::string part_name(std::string_view name, std::string_view item_id);

// `name` itself for n = 0, else "{stem} ({n}){extension}", the extension taken from the
// last "." that is not the first character.
std::string numbered_name(std::string_view name, std::uint64_t n);

// The first of folder/name, folder/"stem (1).ext", ... that does not exist (symbolic
// links followed).
std::filesystem::path free_path(const std::filesystem::path& folder, std::string_view name);

// A picture the notification can show: png, jpg, jpeg, gif or webp, in any ASCII case.
bool is_image(const std::filesystem::path& path);

// The folder received files go to: the `save_dir` setting trimmed, else the desktop's
// download folder, else ~/Downloads, else ".".
std::filesystem::path save_dir(const Config& config);

// The media type of a file name, from its extension; "application/octet-stream" when
// unknown.
const char* mime_of(std::string_view name);

// "1023 bytes", "1 KB", "1.5 MB", "1.0 GB".
std::string human(std::uint64_t bytes);

// "Downloads" for the desktop's download folder, else the folder's last component (the
// whole path when it has none).
std::string folder_label(const std::filesystem::path& folder);

}  // namespace corvane::send

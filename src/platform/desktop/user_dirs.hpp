#pragma once
// The user's standard folders as the desktop reports them. Each lookup may find none;
// callers fall back as they see fit. A changed HOME or user-dirs file counts at once: the
// file is read again whenever a stat of it shows a change.
#include <filesystem>
#include <optional>
#include <string_view>

namespace corvane::desktop {

// $HOME when set, else the password database's entry; empty when neither has one.
std::filesystem::path home_folder();

// $XDG_CONFIG_HOME when it is absolute, else ~/.config; "." without a home folder.
std::filesystem::path config_folder();

// The download folder named by XDG_DOWNLOAD_DIR in the "user-dirs.dirs" file of the
// configuration folder; none when the file or the entry is missing.
std::optional<std::filesystem::path> download_folder();

// One entry of a "user-dirs.dirs" text: KEY="$HOME/sub" or KEY="/absolute", backslash
// escapes allowed; "$HOME" alone is the home folder. The last line for the key counts;
// other forms are skipped.
std::optional<std::filesystem::path> user_dir_entry(std::string_view text, std::string_view key,
                                                    const std::filesystem::path& home);

}  // namespace corvane::desktop

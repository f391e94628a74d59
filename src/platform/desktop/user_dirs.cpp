/*
 * Finds the user's home, configuration and download folders. home_folder prefers HOME over the
 * password database, and config_folder prefers an absolute XDG_CONFIG_HOME over the home's
 * .config. download_folder reads XDG_DOWNLOAD_DIR from user-dirs.dirs through user_dir_entry and
 * quoted_value, caching the answer under a mutex keyed by a stat of that file and the home folder.
 */
#include "platform/desktop/user_dirs.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/fs/files.hpp"

namespace corvane::desktop {
namespace {

// The quoted value of a `KEY="value"` line, escapes removed; none for other lines.
std::optional<std::string> quoted_value(std::string_view line, std::string_view key) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // The key must be followed directly by =", so XDG_DOWNLOAD_DIRS does not match the key
    // XDG_DOWNLOAD_DIR.
    if (!line.starts_with(key)) return std::nullopt;
    line.remove_prefix(key.size());
    if (!line.starts_with("=\"")) return std::nullopt;
    line.remove_prefix(2);
    std::string value;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // A backslash takes the next character as is, so \" gives a quote; a backslash as the last
        // character is kept, and the missing quote then gives none.
        if (c == '\\' && i + 1 < line.size()) {
            value += line[++i];
        } else if (c == '"') {
            // Text after the closing quote is ignored.
            return value;
        } else {
            value += c;
        }
    }
    return std::nullopt;  // no closing quote
}

}  // namespace

std::filesystem::path home_folder() {
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    return {};
}

std::filesystem::path config_folder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        std::filesystem::path p = xdg;
        // A relative XDG_CONFIG_HOME is ignored; with no home either, the answer is the current
        // folder.
        if (p.is_absolute()) return p;
    }
    if (auto home = home_folder(); !home.empty()) return home / ".config";
    return ".";
}

std::optional<std::filesystem::path> user_dir_entry(std::string_view text, std::string_view key,
                                                    const std::filesystem::path& home) {
    std::optional<std::filesystem::path> found;
    // Every line is checked, and the last usable one wins.
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        auto value = quoted_value(line, key);
        if (!value) continue;
        // With home /home/u, "$HOME/Downloads" gives /home/u/Downloads (substr(6) drops "$HOME/")
        // and "$HOME" gives /home/u; relative values, and $HOME forms when there is no home, are
        // skipped, keeping any earlier match.
        if (*value == "$HOME") {
            if (!home.empty()) found = home;
        } else if (value->starts_with("$HOME/")) {
            if (!home.empty()) found = home / value->substr(6);
        } else if (value->starts_with("/")) {
            found = std::filesystem::path(*value);
        }
    }
    return found;
}

namespace {

// What a stat of the file tells apart: another file, or the same one written since.
struct FileMark {
    std::filesystem::path path;
    std::filesystem::path home;
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    // Equal marks mean nothing a stat can see has changed; home is included because $HOME values
    // expand against it.
    bool operator==(const FileMark& o) const {
        auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
        return path == o.path && home == o.home && exists == o.exists && dev == o.dev && ino == o.ino &&
               size == o.size && same(mtime, o.mtime) && same(ctime, o.ctime);
    }
};

FileMark mark_of(std::filesystem::path path, std::filesystem::path home) {
    FileMark m{std::move(path), std::move(home)};
    struct stat st {};
    // A missing file leaves exists false, which is compared and cached too, so a file that appears
    // later changes the mark.
    if (::stat(m.path.c_str(), &st) != 0) return m;
    m.exists = true;
    m.dev = st.st_dev;
    m.ino = st.st_ino;
    m.size = st.st_size;
    m.mtime = st.st_mtim;
    m.ctime = st.st_ctim;
    return m;
}

}  // namespace

// The page shows the save folder on every poll: the file is read again only when a stat
// says it (or HOME, or the configuration folder) changed.
std::optional<std::filesystem::path> download_folder() {
    static std::mutex mutex;
    static std::optional<std::pair<FileMark, std::optional<std::filesystem::path>>> last;
    FileMark mark = mark_of(config_folder() / "user-dirs.dirs", home_folder());
    {
        std::lock_guard lock(mutex);
        // The lock is released while the file is read, so two callers may both read it; the later
        // store wins.
        if (last && last->first == mark) return last->second;
    }
    std::optional<std::filesystem::path> folder;
    // An unreadable file or no matching line caches none.
    if (auto text = fs::read_file(mark.path)) folder = user_dir_entry(*text, "XDG_DOWNLOAD_DIR", mark.home);
    std::lock_guard lock(mutex);
    last.emplace(std::move(mark), folder);
    return folder;
}

}  // namespace corvane::desktop

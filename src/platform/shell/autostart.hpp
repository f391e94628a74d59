#pragma once
// Start at login: a desktop entry "{name}.desktop" in ~/.config/autostart. The entry is
// enabled exactly when the file exists.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace corvane::shell {

class Autostart {
public:
    Autostart(std::string app_name, std::vector<std::string> args);

    Result<bool> is_enabled() const;
    // Writes the entry for the running executable (again, when it exists).
    Status enable() const;
    // Removes the entry; a missing one is no error.
    Status disable() const;

    std::filesystem::path entry_path() const;

private:
    std::string name_;
    std::vector<std::string> args_;
};

// The entry's text for an executable and its arguments.
std::string autostart_entry(std::string_view name, std::string_view executable, const std::vector<std::string>& args);

// One argument of an Exec line: quoted when it holds a blank or a reserved character,
// then escaped as a string value of a desktop entry.
std::string exec_argument(std::string_view arg);

}  // namespace corvane::shell

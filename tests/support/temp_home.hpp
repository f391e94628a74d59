#pragma once
// A temporary HOME with XDG folders of its own for one test; restores the environment
// and removes the tree afterwards.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace corvane::test {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path config_dir() const { return root_ / ".config"; }

private:
    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace corvane::test

/*
 * Gives one test a home of its own. A fresh folder under the system temp directory becomes HOME
 * and the XDG config, data, cache and runtime roots. Each variable's earlier value is saved so
 * that the destructor can restore it or unset it, and then the destructor deletes the tree.
 */
#include "support/temp_home.hpp"

#include <cstdlib>
#include <stdexcept>

namespace corvane::test {

TempHome::TempHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-home-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the buffer itself, so tmpl must be writable and
    // afterwards holds the path it created.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    const std::map<std::string, std::string> vars = {
        {"HOME", root_.string()},
        {"XDG_CONFIG_HOME", (root_ / ".config").string()},
        {"XDG_DATA_HOME", (root_ / ".local/share").string()},
        {"XDG_CACHE_HOME", (root_ / ".cache").string()},
        {"XDG_RUNTIME_DIR", (root_ / "run").string()},
    };
    for (auto& [k, v] : vars) {
        const char* old = std::getenv(k.c_str());
        // nullopt marks a variable that was not set, so the destructor unsets it instead of
        // setting it to an empty value.
        saved_[k] = old ? std::optional<std::string>(old) : std::nullopt;
        setenv(k.c_str(), v.c_str(), 1);
    }
    std::filesystem::create_directories(root_ / "run");
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
}

TempHome::~TempHome() {
    for (auto& [k, v] : saved_) {
        if (v) setenv(k.c_str(), v->c_str(), 1);
        else unsetenv(k.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

}  // namespace corvane::test

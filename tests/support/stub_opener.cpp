/*
 * Puts a shell script named xdg-open at the front of PATH that appends its first argument to a log
 * file and exits with a chosen status, and reads that log back. The constructor writes the script
 * with status 0 before changing PATH, and the destructor puts the previous PATH value back.
 */
#include "support/stub_opener.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/desktop/opener.hpp"

namespace corvane::test {

StubOpener::StubOpener(const std::filesystem::path& folder)
    : script_(folder / "bin" / "xdg-open"), log_(folder / "opened.txt") {
    std::filesystem::create_directories(script_.parent_path());
    exit_with(0);
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    setenv("PATH", (script_.parent_path().string() + ":" + old_path_).c_str(), 1);
}

StubOpener::~StubOpener() { setenv("PATH", old_path_.c_str(), 1); }

void StubOpener::exit_with(int status) {
    // Replaced whole, so an opener that runs now never meets a half-written script.
    auto temp = script_;
    temp += ".new";
    std::ofstream(temp) << "#!/bin/sh\necho \"$1\" >> '" << log_.string() << "'\nexit " << status << "\n";
    std::filesystem::permissions(temp, std::filesystem::perms::owner_all);
    std::filesystem::rename(temp, script_);
}

namespace {

std::vector<std::string> lines_of(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each wanted line consumes one matching log line, so a target expected twice must have been noted
// twice. That is why lines is taken by value.
bool holds_all(std::vector<std::string> lines, const std::vector<std::string>& wanted) {
    for (const auto& w : wanted) {
        auto it = std::find(lines.begin(), lines.end(), w);
        if (it == lines.end()) return false;
        lines.erase(it);
    }
    return true;
}

}  // namespace

std::vector<std::string> StubOpener::opened(std::vector<std::string> expected) const {
    auto wait_for = [&](const std::vector<std::string>& wanted) {
        // Up to 1000 checks 10 ms apart, about ten seconds. When time runs out it simply stops
        // waiting, and the log is returned whatever it holds.
        for (int i = 0; i < 1000 && !holds_all(lines_of(log_), wanted); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    wait_for(expected);
    const std::string sentinel = "https://sentinel.example/";
    (void)desktop::open(sentinel);
    wait_for({sentinel});
    auto lines = lines_of(log_);
    // Every copy of the sentinel is removed before sorting, so only real targets are returned.
    std::erase(lines, sentinel);
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace corvane::test

#include "support/stub_opener.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/desktop/opener.hpp"

namespace corvane::test {

StubOpener::StubOpener(const std::filesystem::path& folder) : log_(folder / "opened.txt") {
    auto bin = folder / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << log_.string() << "'\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    setenv("PATH", (bin.string() + ":" + old_path_).c_str(), 1);
}

StubOpener::~StubOpener() { setenv("PATH", old_path_.c_str(), 1); }

namespace {

std::vector<std::string> lines_of(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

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
        for (int i = 0; i < 1000 && !holds_all(lines_of(log_), wanted); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    wait_for(expected);
    const std::string sentinel = "https://sentinel.example/";
    (void)desktop::open(sentinel);
    wait_for({sentinel});
    auto lines = lines_of(log_);
    std::erase(lines, sentinel);
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace corvane::test

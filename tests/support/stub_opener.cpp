#include "support/stub_opener.hpp"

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

std::vector<std::string> StubOpener::opened_until(const std::string& last) const {
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        if (!lines.empty() && lines.back() == last) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {"(never opened " + last + ")"};
}

std::vector<std::string> StubOpener::opened_before_sentinel() const {
    const std::string sentinel = "https://sentinel.example/";
    (void)desktop::open(sentinel);
    auto lines = opened_until(sentinel);
    if (!lines.empty() && lines.back() == sentinel) lines.pop_back();
    return lines;
}

}  // namespace corvane::test

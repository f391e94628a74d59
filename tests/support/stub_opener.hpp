#pragma once
// A stub "xdg-open" first on PATH for one fixture: it notes each target it is asked to
// open, one line each, and opens nothing. PATH is restored afterwards.
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::test {

class StubOpener {
public:
    // The stub lives in `folder`/bin; its notes in `folder`/opened.txt.
    explicit StubOpener(const std::filesystem::path& folder);
    ~StubOpener();
    StubOpener(const StubOpener&) = delete;
    StubOpener& operator=(const StubOpener&) = delete;

    // From now on the stub ends with this status after noting its target, as xdg-open
    // does when no application can open it (0: opened).
    void exit_with(int status);

    // Every target noted, sorted (openers run side by side, their order is not fixed):
    // once each of `expected` has been noted, a sentinel is opened and waited for, so that
    // a target opened by mistake before this call has had its time to show too.
    std::vector<std::string> opened(std::vector<std::string> expected) const;

private:
    std::filesystem::path script_;
    std::filesystem::path log_;
    std::string old_path_;
};

}  // namespace corvane::test

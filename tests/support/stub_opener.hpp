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

    // Every target noted so far, once the last one is `last` (a few seconds at most).
    std::vector<std::string> opened_until(const std::string& last) const;

    // Every target noted before a sentinel that is opened now, after them.
    std::vector<std::string> opened_before_sentinel() const;

private:
    std::filesystem::path log_;
    std::string old_path_;
};

}  // namespace corvane::test

#pragma once
// Stand-in desktop tools for one test: small shell scripts in a folder of their own that
// is put first on PATH (or alone on it). Each writes down how it was called and then
// prints canned output, fails, or runs a given script body.
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::test {

class StubTools {
public:
    // `alone`: PATH holds only the stub folder, so no real tool of the machine is found.
    StubTools(const std::filesystem::path& dir, bool alone);
    ~StubTools();
    StubTools(const StubTools&) = delete;
    StubTools& operator=(const StubTools&) = delete;

    // A tool that prints `out` (to standard output) and `err` (to standard error) and
    // exits with `code`.
    void add(const std::string& name, const std::string& out, int code = 0, const std::string& err = "");
    // A tool whose behaviour is a shell script body (run by /bin/sh after the call was
    // written down; "$@" holds the arguments).
    void script(const std::string& name, const std::string& body);
    // Makes a real program of the machine reachable on the stub PATH.
    void link(const std::string& name);

    // Every call so far, in order: the tool's name followed by its arguments.
    std::vector<std::vector<std::string>> calls() const;
    // The calls of one tool (arguments only).
    std::vector<std::vector<std::string>> calls_of(const std::string& name) const;

    const std::filesystem::path& bin() const { return bin_; }

private:
    std::filesystem::path bin_;
    std::filesystem::path log_;
    std::string old_path_;
    bool had_path_ = false;
};

// A shell word holding `s` exactly (single-quoted).
std::string shell_quote(const std::string& s);

}  // namespace corvane::test

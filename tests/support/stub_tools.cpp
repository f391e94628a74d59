/*
 * Fills a stub-bin folder with shell scripts or symlinks that stand in for programs on PATH. A
 * shared log records each script call as its name and arguments separated by tabs, one call per
 * line. The constructor empties the log and puts the folder first on PATH, or makes it the whole
 * PATH when alone is set, and the destructor restores or unsets the old value. calls and calls_of
 * parse the log back.
 */
#include "support/stub_tools.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvane::test {
namespace fs = std::filesystem;

// Wraps s in single quotes and turns each inner quote into '\'' so the shell reads it literally.
// For example, it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

StubTools::StubTools(const fs::path& dir, bool alone) : bin_(dir / "stub-bin"), log_(dir / "stub-calls.log") {
    fs::create_directories(bin_);
    std::ofstream(log_).flush();
    const char* path = std::getenv("PATH");
    had_path_ = path != nullptr;
    old_path_ = path ? path : "";
    const std::string value = alone ? bin_.string() : bin_.string() + ":" + old_path_;
    setenv("PATH", value.c_str(), 1);
}

StubTools::~StubTools() {
    if (had_path_) setenv("PATH", old_path_.c_str(), 1);
    else unsetenv("PATH");
}

void StubTools::script(const std::string& name, const std::string& body) {
    const fs::path tool = bin_ / name;
    const fs::path temp = bin_ / ("." + name + ".new");
    {
        std::ofstream out(temp);
        out << "#!/bin/sh\n"
            << "{ printf '%s' " << shell_quote(name)
            << "; for a in \"$@\"; do printf '\\t%s' \"$a\"; done; printf '\\n'; } >> " << shell_quote(log_.string())
            << "\n"
            << body << "\n";
    }
    fs::permissions(temp, fs::perms::owner_all);
    // Replaced whole, so a tool that runs now never meets a half-written script.
    fs::rename(temp, tool);
}

void StubTools::add(const std::string& name, const std::string& out, int code, const std::string& err) {
    // Output and error go through printf '%s', so no escape or percent sign in them is interpreted
    // and no newline is added.
    script(name, "printf '%s' " + shell_quote(out) + "\nprintf '%s' " + shell_quote(err) + " >&2\nexit " +
                     std::to_string(code));
}

void StubTools::link(const std::string& name) {
    for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        const fs::path real = fs::path(folder) / name;
        if (fs::exists(real)) {
            std::error_code ec;
            // Any error making the link, such as an entry of that name already there, is ignored.
            fs::create_symlink(real, bin_ / name, ec);
            return;
        }
    }
    throw std::runtime_error("no such program on this machine: " + name);
}

std::vector<std::vector<std::string>> StubTools::calls() const {
    std::ifstream in(log_);
    std::vector<std::vector<std::string>> result;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> words;
        std::stringstream s(line);
        std::string word;
        while (std::getline(s, word, '\t')) words.push_back(word);
        // getline drops a trailing empty field, so a final empty argument is added back. For
        // example, the line tool, tab, a, tab gives tool, a and an empty word.
        if (line.ends_with('\t')) words.emplace_back();
        result.push_back(std::move(words));
    }
    return result;
}

std::vector<std::vector<std::string>> StubTools::calls_of(const std::string& name) const {
    std::vector<std::vector<std::string>> result;
    for (auto& call : calls()) {
        if (!call.empty() && call.front() == name) result.emplace_back(call.begin() + 1, call.end());
    }
    return result;
}

}  // namespace corvane::test

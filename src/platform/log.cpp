/*
 * Writes log lines to standard error. shown decides whether info lines pass, and each line goes
 * out in one fwrite followed by a flush.
 */
#include "platform/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace corvane::log {
namespace {

void write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

bool shown(Level level) {
    // The static is initialised once, on the first call and thread-safely, so later changes to the
    // environment have no effect. Only the exact value "info" enables info lines.
    static const bool info = [] {
        const char* wanted = std::getenv("CORVANE_LOG");
        return wanted != nullptr && std::string_view(wanted) == "info";
    }();
    return level != Level::info || info;
}

void line(Level level, std::string_view prefix, std::string_view message) {
    if (!shown(level)) return;
    std::string text;
    text.reserve(prefix.size() + message.size() + 12);
    text.append(prefix).append(": ");
    if (level == Level::warning) text.append("warning: ");
    text.append(message).push_back('\n');
    write(text);
}

void bare(std::string_view message) {
    std::string text(message);
    text.push_back('\n');
    write(text);
}

}  // namespace corvane::log

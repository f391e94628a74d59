#include "platform/log.hpp"

#include <cstdio>
#include <string>

namespace corvane::log {

void line(std::string_view prefix, std::string_view message) {
    std::string text;
    text.reserve(prefix.size() + message.size() + 3);
    text.append(prefix).append(": ").append(message).push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace corvane::log

#pragma once
// Opens a link or a file with the desktop's default application, without waiting for it.
#include <chrono>
#include <string_view>

#include "platform/result.hpp"

namespace corvane::desktop {

// `target` is an address ("https://...") or an absolute file path. Uses xdg-open when
// it is on PATH, else GIO's default handler. The error is the system's text.
Status open(std::string_view target);

// How long open_and_wait waits for the opener's verdict.
struct OpenTimes {
    std::chrono::milliseconds limit = std::chrono::seconds(10);
    std::chrono::milliseconds poll = std::chrono::milliseconds(50);
};

// Opens like open(), then waits for the opener to tell whether it could: an opener that
// ends with any status but 0 is a failure ("xdg-open ended with status {}"). One still
// running after the limit (some run the application in the foreground) counts as
// opened and is left to run. Blocks the calling thread: never call it on the main thread.
Status open_and_wait(std::string_view target, const OpenTimes& times = {});

// Whether an address from outside may be handed to the desktop: it starts with
// "https://", "http://" or "mailto:" in any ASCII letter case. No trimming; "" is not.
bool openable(std::string_view url);

}  // namespace corvane::desktop

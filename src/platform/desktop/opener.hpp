#pragma once
// Opens a link or a file with the desktop's default application, without waiting for it.
#include <string_view>

#include "platform/result.hpp"

namespace corvane::desktop {

// `target` is an address ("https://...") or an absolute file path. Uses xdg-open when
// it is on PATH, else GIO's default handler. The error is the system's text.
Status open(std::string_view target);

// Whether an address from outside may be handed to the desktop: it starts with
// "https://", "http://" or "mailto:" in any ASCII letter case. No trimming; "" is not.
bool openable(std::string_view url);

}  // namespace corvane::desktop

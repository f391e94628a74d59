#pragma once
// The process-wide clipboard (the X11 CLIPBOARD selection). One handle for the whole
// program, created by the first call that manages to and kept until exit; every use,
// from any thread, is serialised by one lock held for the whole get or set.
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace corvane::notify {

// Puts the text on the clipboard without waiting for another program to take it.
Status copy_text(std::string_view text);

// The clipboard's text.
Result<std::string> read_clipboard();

}  // namespace corvane::notify

#pragma once
#include <string>

namespace corvane::send {

// The result note of the tray's actions, under one key: a later note replaces it.
void done_note(std::string title, std::string body, bool ok);

}  // namespace corvane::send

#pragma once
// Shared between the shell's own files; not for the rest of the program.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/shell/shell.hpp"

namespace corvane::shell::detail {

// The context of the running shell (set by start()).
const Context* context();

// Registers the scheme on WebKit's default context; once.
void register_scheme(const Context& context);

// The program's web view inside a window, or null.
WebKitWebView* web_view_of(std::string_view label);

// Whether the window's label may use the shell's own page-side commands.
bool may_use_shell_commands(std::string_view label);

// Label patterns: a trailing "*" matches any rest.
bool label_matches(std::string_view pattern, std::string_view label);

GdkPixbuf* window_icon();

}  // namespace corvane::shell::detail

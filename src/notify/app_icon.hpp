#pragma once
// The program's icon (PNG, 128 by 128), shown as the application icon of notifications.
#include <string_view>

namespace corvane::notify {

std::string_view app_icon_png();

// The icon's file in the pictures folder; the pruning of old pictures skips exactly it.
inline constexpr std::string_view app_icon_file = "corvane.png";

}  // namespace corvane::notify

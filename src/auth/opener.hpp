#pragma once
#include <string>

#include "platform/result.hpp"

namespace corvane::auth {

// Opens `url` with the desktop's default application for links, without waiting for it.
Status open_in_browser(const std::string& url);

}  // namespace corvane::auth

/*
 * Adjusts the process environment for the embedded WebKit page before the shell starts.
 */
#include "app/environment.hpp"

#include <cstdlib>
#include <initializer_list>

namespace corvane::app {

void prepare_environment() {
    for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
        if (std::getenv(name) == nullptr) setenv(name, "1", 0);
    }
}

}  // namespace corvane::app

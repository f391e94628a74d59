#include "app/environment.hpp"

#include <sys/resource.h>

#include <cstdlib>
#include <initializer_list>

namespace corvane::app {

void prepare_environment() {
    // WebKit's memory-pressure monitor wakes every few seconds to read /proc/meminfo a byte
    // at a time, several hundred reads a go, all day long in the tray; a page as small as
    // ours has next to nothing to give back when memory runs short.
    for (const char* name :
         {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR"}) {
        if (std::getenv(name) == nullptr) setenv(name, "1", 0);
    }
}

void raise_descriptor_limit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace corvane::app

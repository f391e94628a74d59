#include "app/environment.hpp"

#include <sys/resource.h>

#include <cstdlib>
#include <initializer_list>

namespace corvane::app {

void prepare_environment() {
    for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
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

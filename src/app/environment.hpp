#pragma once

namespace corvane::app {

// Sets WEBKIT_DISABLE_DMABUF_RENDERER, WEBKIT_DISABLE_COMPOSITING_MODE and
// WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR to "1", each only when absent: a present value,
// even an empty one, is kept.
void prepare_environment();

// Raises the soft limit of open descriptors to the hard limit: the desktop's usual soft
// limit of 1024 is small for a program that holds connections, files, D-Bus and WebKit
// at once. Left as it is when it cannot be raised.
void raise_descriptor_limit();

}  // namespace corvane::app

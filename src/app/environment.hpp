#pragma once

namespace corvane::app {

// Sets WEBKIT_DISABLE_DMABUF_RENDERER and WEBKIT_DISABLE_COMPOSITING_MODE to "1", each
// only when absent: a present value, even an empty one, is kept. Nothing else in the
// environment is touched, since every program we start inherits it.
void prepare_environment();

}  // namespace corvane::app

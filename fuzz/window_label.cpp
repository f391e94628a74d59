// Window labels: a question window's label gives an id that writes back to a label with
// that id.
#include <string>

#include "app/window_label.hpp"
#include "check.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto label = fuzz::text(data, size);
    const auto id = app::question_id(label);
    if (!id) return 0;
    fuzz::check(label.starts_with("ask-"), "only question windows have an id");
    fuzz::check(app::question_id("ask-" + std::to_string(*id)) == id, "the id writes back");
    return 0;
}

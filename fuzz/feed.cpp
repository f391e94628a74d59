// Feed replies and the records in them: a reply body, then every item read as an event.
#include "check.hpp"
#include "notify/records.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reply = notify::read_wait_response(fuzz::text(data, size));
    if (!reply) return 0;
    (void)notify::id_string(reply->next);
    for (auto& item : reply->events) {
        auto event = notify::read_event(std::move(item));
        if (!event) continue;
        if (auto id = notify::id_string(event->id)) fuzz::check(!id->empty(), "an id's text is not empty");
        (void)notify::id_string(event->target);
    }
    return 0;
}

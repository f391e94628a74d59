// The automations' service replies: the trigger subscriptions and what the watcher reads
// from their parameters (idle marks, battery levels, app lists), a reply's error text,
// and the Retry-After header.
#include <algorithm>

#include "automations/records.hpp"
#include "automations/watch/app_records.hpp"
#include "automations/watch/rules.hpp"
#include "check.hpp"
#include "platform/json/json.hpp"
#include "platform/text/text.hpp"

using namespace corvane;
using namespace corvane::automations;

namespace {

// Every subscription that read_subscriptions yields is checked. error_text then runs on the same
// reply whether or not any subscription came from it.
void subscriptions(const nlohmann::json& reply) {
    for (const auto& sub : read_subscriptions(reply)) {
        fuzz::check(!sub.type.empty(), "a subscription names its trigger");
        const auto marks = watch::idle_marks(sub.params);
        fuzz::check(std::is_sorted(marks.begin(), marks.end()), "idle marks are in order");
        // Marks are minutes, so an out-of-range parameter must be dropped or bounded, never passed
        // on.
        for (auto m : marks) fuzz::check(m >= 1 && m <= 240, "an idle mark is 1 to 240 minutes");
        for (auto level : watch::levels(sub.params)) fuzz::check(level >= 1 && level <= 99, "a level is 1 to 99");
        const auto filter = watch::apps(sub.params);
        for (const auto& name : filter.names) fuzz::check(text::trim(name) == name, "an app name is trimmed");
    }
    // Any reply, even one with no error field at all, must still give a non-empty text for a 503
    // status.
    const std::string error = error_text(503, reply);
    fuzz::check(!error.empty(), "an error says something");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    if (auto reply = json::parse(input)) subscriptions(*reply);
    // The parsed delay, written back as plain decimal seconds, must read back unchanged: for
    // example, 120 is written as "120" and reads back as 120.
    if (auto seconds = retry_after_seconds(input)) {
        fuzz::check(retry_after_seconds(std::to_string(*seconds)) == seconds, "a delay reads back");
    }
    return 0;
}

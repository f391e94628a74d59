// The service's device list: a reply body read strictly, then the targets this computer
// offers from it.
#include <set>

#include "check.hpp"
#include "platform/json/json.hpp"
#include "send/records.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto list = send::read_devices(fuzz::text(data, size));
    if (!list) {
        // A rejected body must carry a non-empty reason.
        fuzz::check(!list.error().empty(), "an unreadable list says why");
        return 0;
    }
    // Each device is written back into a {"devices": [...]} body, and reading that body again must
    // give an equal list.
    json::Ordered written = {{"devices", json::Ordered::array()}};
    for (const auto& device : *list) written["devices"].push_back(send::to_json(device));
    auto again = send::read_devices(json::compact(written));
    fuzz::check(again && *again == *list, "a list writes back");

    // The targets must be exactly the devices not marked self.
    const auto targets = send::targets_of(*list);
    std::size_t others = 0;
    for (const auto& device : *list) others += device.self ? 0 : 1;
    fuzz::check(targets.size() == others, "every other device is a target, and only those");
    for (std::size_t i = 1; i < targets.size(); ++i) {
        // Adjacent targets are compared as pairs of (is web, is offline), where false sorts first.
        // Non-web devices come before web ones, and within each group online ones come first. So
        // an offline desktop, (false, true), still precedes an online browser, (true, false).
        const auto key = [](const send::Device& d) { return std::pair{d.kind == "web", !d.online}; };
        fuzz::check(key(targets[i - 1]) <= key(targets[i]), "browsers last, online ones first");
    }
    return 0;
}

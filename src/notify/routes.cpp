/*
 * Fills every empty route so callers can call each one unchecked: item routes log the dropped
 * kind, while check_open and forget do nothing.
 */
#include "notify/routes.hpp"

#include "platform/log.hpp"

namespace corvane::notify {
namespace {

void dropped(const char* kind) { log::info("notifications", "dropped a \"{}\" item: nothing handles it", kind); }

}  // namespace

Routes with_fallbacks(Routes r) {
    if (!r.send) r.send = [](nlohmann::json) { dropped("send"); };
    if (!r.action) r.action = [](nlohmann::json) { dropped("action"); };
    // Logs under the item's wire name, "action_cancel".
    if (!r.cancel) r.cancel = [](const nlohmann::json&) { dropped("action_cancel"); };
    if (!r.check_open) r.check_open = [] {};
    if (!r.forget) r.forget = [](const std::string&) {};
    return r;
}

}  // namespace corvane::notify

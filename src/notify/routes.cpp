#include "notify/routes.hpp"

#include <mutex>

#include "platform/log.hpp"

namespace corvane::notify {
namespace {

std::mutex mutex;
Routes registered;

void dropped(const char* kind) { log::info("notifications", "dropped a \"{}\" item: nothing handles it", kind); }

Routes with_fallbacks(Routes r) {
    if (!r.send) r.send = [](std::shared_ptr<AppState>, nlohmann::json) { dropped("send"); };
    if (!r.action) r.action = [](std::shared_ptr<AppState>, nlohmann::json) { dropped("action"); };
    if (!r.cancel) r.cancel = [](AppState&, const nlohmann::json&) { dropped("action_cancel"); };
    if (!r.check_open) r.check_open = [](std::shared_ptr<AppState>) {};
    if (!r.forget) r.forget = [](const std::string&) {};
    return r;
}

}  // namespace

void set_routes(Routes routes) {
    std::lock_guard lock(mutex);
    registered = std::move(routes);
}

Routes routes() {
    std::lock_guard lock(mutex);
    return with_fallbacks(registered);
}

}  // namespace corvane::notify

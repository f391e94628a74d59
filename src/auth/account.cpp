// The commands that sign this computer in and out.
#include <exception>
#include <optional>

#include "auth/auth.hpp"

namespace corvane::auth {
namespace {

// The loops that follow the account start over at once with the new one.
void wake_account_loops(AppState& state) {
    state.receiver.wake.fire();
    state.sends.refresh.fire();
    state.automations.wake.fire();
}

}  // namespace

// Not a coroutine: the options are built here, outside any co_await expression.
runtime::Task<Status> sign_in(AppState& state) { return sign_in(state, LoginTimes{}); }

runtime::Task<Status> sign_in(AppState& state, LoginTimes options) {
    std::string api_url = state.config.with([](const Config& c) { return c.api_url; });
    std::optional<Result<Tokens>> got;
    auto job = [api_url, options = std::move(options)] { return login(api_url, options); };
    try {
        auto tokens = co_await runtime::blocking(job);
        got.emplace(std::move(tokens));
    } catch (const std::exception& e) {
        co_return error(e.what());
    }
    if (!*got) co_return error(got->error());
    const Tokens& tokens = **got;
    auto saving = config::update(state, [&](Config& stored) {
        stored.access_token = tokens.access;
        stored.refresh_token = tokens.refresh;
        stored.notify_cursor.clear();
    });
    const Status saved = co_await config::saved(std::move(saving));
    if (!saved) co_return saved;
    wake_account_loops(state);
    co_return Status{};
}

config::Saving sign_out(AppState& state) {
    return config::update(state, [&](Config& stored) {
        stored.access_token.clear();
        stored.refresh_token.clear();
        stored.notify_cursor.clear();
        wake_account_loops(state);
    });
}

}  // namespace corvane::auth

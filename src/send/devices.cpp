/*
 * Loads the user's device list from the service, keeps it in Sends.devices and answers lookups on
 * it. load_devices makes one authenticated GET guarded by a stall window. On failure it stores the
 * error sentence in devices_error; on success it clears that error and stores the list, calling
 * `changed` only when the list differs. refresh_devices_loop repeats this while an access token is
 * present and empties the list when there is none, then waits for the period or a Sends.refresh
 * wake-up. find_device, display_name and ring_name search the stored list.
 */
#include "send/devices.hpp"

#include "core/endpoints.hpp"
#include "service/client.hpp"

namespace corvane::send {

using namespace asio::experimental::awaitable_operators;

// An equal list is still assigned, but the call returns false, so callers fire no change hook.
bool store_devices(Sends& sends, const std::vector<Device>& list) {
    return sends.devices.update([&](std::vector<Device>& stored) {
        bool changed = stored != list;
        stored = list;
        return changed;
    });
}

runtime::Task<Result<std::vector<Device>>> load_devices(AppState& state, std::chrono::seconds stall_window,
                                                        std::function<void()> changed) {
    // A half-open connection must not hold up the reloads, and with them the sign-in and
    // sign-out wake-ups, for good: the stall guard ends it.
    service::BuildRequest make = [stall_window](const Config& c) {
        auto r = service::client().request("GET", service::url(c, endpoints::transfers_devices));
        r.stall_window = stall_window;
        return r;
    };
    auto reply = co_await service::authed(state, make);
    // `failure` is set by exactly one of three cases: a transport error, a non-ok status (text
    // from error_of), or a body read_devices cannot read (kUnreadable). Any of them leaves the
    // stored list untouched.
    std::optional<std::string> failure;
    std::vector<Device> list;
    if (!reply) {
        failure = reply.error();
    } else if (!reply->ok()) {
        failure = service::error_of(*reply);
    } else if (auto read = read_devices(reply->body); !read) {
        failure = kUnreadable;
    } else {
        list = std::move(*read);
    }
    if (failure) {
        state.sends.devices_error.set(*failure);
        co_return error(*failure);
    }
    state.sends.devices_error.set(std::nullopt);
    if (store_devices(state.sends, list) && changed) changed();
    co_return list;
}

runtime::Task<void> refresh_devices_loop(std::shared_ptr<AppState> state, DeviceLoopTimes times,
                                         std::function<void()> changed) {
    for (;;) {
        bool signed_in = !state->config.copy().access_token.empty();
        if (signed_in) {
            (void)co_await load_devices(*state, times.stall_window, changed);
        } else {
            bool had_any = state->sends.devices.update([](std::vector<Device>& list) {
                bool any = !list.empty();
                list.clear();
                return any;
            });
            if (had_any && changed) changed();
        }
        // Whichever finishes first ends the pause, so a refresh request reloads at once instead of
        // waiting out the period.
        co_await (runtime::sleep(times.period) || state->sends.refresh.wait());
    }
}

std::vector<Device> targets(const Sends& sends) { return targets_of(sends.devices.copy()); }

std::optional<Device> find_device(const Sends& sends, std::string_view id) {
    return sends.devices.with([&](const std::vector<Device>& list) -> std::optional<Device> {
        for (const auto& d : list) {
            if (d.id == id) return d;
        }
        return std::nullopt;
    });
}

std::string display_name(const Sends& sends, std::string_view id) {
    auto device = find_device(sends, id);
    if (!device) return "your device";
    return device->kind == "web" ? "your browser" : device->name;
}

std::string ring_name(const Sends& sends, std::string_view id) {
    auto device = find_device(sends, id);
    return device ? device->name : "your device";
}

}  // namespace corvane::send

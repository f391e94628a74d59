#include "send/devices.hpp"

#include <algorithm>

#include "core/endpoints.hpp"
#include "platform/json/json.hpp"
#include "service/client.hpp"
#include "send/tray.hpp"

namespace corvane::send {

using namespace asio::experimental::awaitable_operators;

namespace {

// A flag that may be absent (false) but never null or of another type.
Result<bool> flag(const json::Json& object, std::string_view key) {
    if (!object.contains(key)) return false;
    return json::field<bool>(object, key);
}

Result<Device> read_device(const json::Json& value) {
    if (!value.is_object()) return error("a device is not an object");
    Device d;
    auto id = json::field<std::string>(value, "id");
    auto name = json::field<std::string>(value, "name");
    auto kind = json::field<std::string>(value, "kind");
    auto online = flag(value, "online");
    auto can_receive = flag(value, "can_receive");
    auto self = flag(value, "self");
    if (!id || !name || !kind || !online || !can_receive || !self) return error("a device is unreadable");
    return Device{*id, *name, *kind, *online, *can_receive, *self};
}

}  // namespace

Result<std::vector<Device>> read_devices(std::string_view body) {
    auto parsed = json::parse(body);
    if (!parsed) return error(parsed.error());
    if (!parsed->is_object()) return error("not an object");
    auto it = parsed->find("devices");
    if (it == parsed->end() || !it->is_array()) return error("no device list");
    std::vector<Device> out;
    out.reserve(it->size());
    for (const auto& value : *it) {
        auto device = read_device(value);
        if (!device) return error(device.error());
        out.push_back(std::move(*device));
    }
    return out;
}

nlohmann::ordered_json to_json(const Device& d) {
    return {{"id", d.id},    {"name", d.name}, {"kind", d.kind}, {"online", d.online}, {"can_receive", d.can_receive},
            {"self", d.self}};
}

bool store_devices(Sends& sends, const std::vector<Device>& list) {
    return sends.devices.update([&](std::vector<Device>& stored) {
        bool changed = stored != list;
        stored = list;
        return changed;
    });
}

runtime::Task<Result<std::vector<Device>>> load_devices(AppState& state, std::chrono::seconds stall_window) {
    // A half-open connection must not hold up the reloads, and with them the sign-in and
    // sign-out wake-ups, for good: the stall guard ends it.
    service::BuildRequest make = [stall_window](const Config& c) {
        auto r = service::client().request("GET", service::url(c, endpoints::transfers_devices));
        r.stall_window = stall_window;
        return r;
    };
    auto reply = co_await service::authed(state, make);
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
    if (store_devices(state.sends, list)) tray::refresh();
    co_return list;
}

runtime::Task<void> refresh_devices_loop(std::shared_ptr<AppState> state, DeviceLoopTimes times) {
    for (;;) {
        bool signed_in = !state->config.copy().access_token.empty();
        if (signed_in) {
            (void)co_await load_devices(*state, times.stall_window);
        } else {
            bool had_any = state->sends.devices.update([](std::vector<Device>& list) {
                bool any = !list.empty();
                list.clear();
                return any;
            });
            if (had_any) tray::refresh();
        }
        co_await (runtime::sleep(times.period) || state->sends.refresh.wait());
    }
}

std::vector<Device> targets_of(const std::vector<Device>& devices) {
    std::vector<Device> out;
    for (const auto& d : devices) {
        if (!d.self) out.push_back(d);
    }
    std::stable_sort(out.begin(), out.end(), [](const Device& a, const Device& b) {
        auto key = [](const Device& d) { return std::pair{d.kind == "web", !d.online}; };
        return key(a) < key(b);
    });
    return out;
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

/*
 * Reads the service's device list strictly and orders it for the page. read_devices parses the
 * body, finds the "devices" array and passes each element to read_device; one unreadable device
 * rejects the whole reply. to_json gives the page's form of a Device, and targets_of turns a full
 * list into the order the targets are offered in.
 */
#include "send/records.hpp"

#include <algorithm>

#include "platform/json/json.hpp"

namespace corvane::send {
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
    // All six fields are read before any is checked, so one test rejects the device whichever
    // field failed; absent flags come back from flag as false.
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

// Sorts by the pair (is a browser, is offline), false before true, and stable_sort keeps the
// service's order for ties: for [A: web, online; B: other kind, offline; C: other kind, online]
// the result is C, B, A.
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

}  // namespace corvane::send

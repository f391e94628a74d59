#include "automations/actions/values.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include <fmt/format.h>

#include "automations/os/effectors.hpp"
#include "automations/os/probes.hpp"
#include "automations/switches.hpp"
#include "notify/clipboard.hpp"
#include "platform/runtime/try_blocking.hpp"
#include "platform/text/text.hpp"

namespace corvane::automations::actions {
namespace {

constexpr std::size_t max_names = 20;
constexpr std::size_t clipboard_chars = 1000;

std::string host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return text::utf8_lossy(name);
}

}  // namespace

std::vector<std::string> value_names(const nlohmann::json& params, const Config& config) {
    std::vector<std::string> asked;
    auto fields = params.find("fields");
    if (fields != params.end() && fields->is_array()) {
        for (const auto& f : *fields) {
            if (asked.size() == max_names) break;
            if (f.is_string()) asked.push_back(f.get<std::string>());
        }
    } else {
        asked.assign(value_types.begin(), value_types.end());
    }
    std::erase_if(asked, [&](const std::string& name) {
        return std::find(value_types.begin(), value_types.end(), name) == value_types.end() || !value_on(config, name);
    });
    return asked;
}

ValueSources desktop_sources(std::function<std::optional<std::string>()> active_app) {
    ValueSources s;
    s.active_app = [probe = std::move(active_app)]() -> std::optional<std::string> {
        return probe ? probe() : std::nullopt;
    };
    s.volume = []() -> std::optional<std::int64_t> {
        auto v = os::volume();
        if (!v) return std::nullopt;
        return v->muted ? 0 : v->level;
    };
    s.clipboard = []() -> std::optional<std::string> {
        auto text = notify::read_clipboard();
        if (!text) return std::nullopt;
        return std::string(text::first_chars(*text, clipboard_chars));
    };
    s.host_name = host_name;
    s.battery = []() -> std::optional<std::pair<bool, int>> {
        auto b = os::battery();
        if (!b) return std::nullopt;
        return std::pair<bool, int>(b->charging, b->level);
    };
    return s;
}

nlohmann::json read_values(const std::vector<std::string>& names, std::optional<std::int64_t> idle_secs,
                           const ValueSources& sources) {
    nlohmann::json values = nlohmann::json::object();
    std::optional<std::pair<bool, int>> battery;
    if (std::find(names.begin(), names.end(), "battery") != names.end() ||
        std::find(names.begin(), names.end(), "charging") != names.end()) {
        battery = sources.battery();
    }
    for (const auto& name : names) {
        nlohmann::json value;
        if (name == "active_app") {
            if (auto app = sources.active_app()) value = *app;
        } else if (name == "idle_seconds") {
            if (idle_secs) value = *idle_secs;
        } else if (name == "volume") {
            if (auto v = sources.volume()) value = *v;
        } else if (name == "clipboard") {
            if (auto text = sources.clipboard()) value = *text;
        } else if (name == "name") {
            value = sources.host_name();
        } else if (name == "os") {
            value = "Linux";
        } else if (name == "battery") {
            if (battery) value = battery->second;
        } else if (name == "charging") {
            if (battery) value = battery->first;
        }
        if (!value.is_null()) values[name] = std::move(value);
    }
    return values;
}

std::string values_message(const nlohmann::json& values) {
    return values.size() == 1 ? "Read 1 value" : fmt::format("Read {} values", values.size());
}

runtime::Task<Outcome> get_values(const Job& job) {
    const auto names = value_names(job.params(), job.config);
    const std::optional<std::int64_t> idle =
        job.state()->automations.inner.with([](const Inner& inner) { return inner.idle_secs; });
    auto step = [names, idle, probe = job.engine->reach().active_app] {
        return read_values(names, idle, desktop_sources(probe));
    };
    auto read = co_await runtime::try_blocking(step);
    nlohmann::json values = read ? std::move(*read) : nlohmann::json::object();
    const std::string message = values_message(values);
    co_return Outcome::with(Outcome::success(message), std::move(values));
}

}  // namespace corvane::automations::actions

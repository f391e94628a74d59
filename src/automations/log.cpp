#include "automations/log.hpp"

#include <system_error>

#include "config/config.hpp"
#include "platform/fs/files.hpp"

namespace corvane::automations {
namespace {

template <class T>
bool take(const json::Json& object, std::string_view key, T& out) {
    auto it = object.find(key);
    if (it == object.end()) return false;
    auto value = json::read<T>(*it);
    if (!value) return false;
    out = std::move(*value);
    return true;
}

std::optional<LogEntry> read_entry(const json::Json& value) {
    if (!value.is_object()) return std::nullopt;
    LogEntry entry;
    bool whole = take(value, "time", entry.time) && take(value, "automation", entry.automation) &&
                 take(value, "kind", entry.kind) && take(value, "what", entry.what) &&
                 take(value, "detail", entry.detail) && take(value, "ok", entry.ok) &&
                 take(value, "message", entry.message);
    if (!whole) return std::nullopt;
    if (value.contains("test") && !take(value, "test", entry.test)) return std::nullopt;
    return entry;
}

// Puts `text` (or, for none, the absence of the file) on disk as the list of `version`,
// unless a newer list got there first.
void write_file(AppState& state, std::uint64_t version, const std::optional<std::string>& text) {
    state.automations.log_on_disk.update([&](std::uint64_t& on_disk) {
        if (version <= on_disk) return;
        // Even a failed write counts: an older list must not land after it.
        on_disk = version;
        if (text) {
            (void)fs::write_atomic(log_path(), *text, 0600);
        } else {
            std::error_code ignored;
            std::filesystem::remove(log_path(), ignored);
        }
    });
}

}  // namespace

std::filesystem::path log_path() { return config::folder() / "automations-log.json"; }

std::optional<std::deque<LogEntry>> read_log(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_array()) return std::nullopt;
    std::deque<LogEntry> entries;
    for (const auto& item : *parsed) {
        auto entry = read_entry(item);
        if (!entry) return std::nullopt;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

json::Ordered to_json(const LogEntry& entry) {
    json::Ordered j = json::Ordered::object();
    j["time"] = entry.time;
    j["automation"] = entry.automation;
    j["kind"] = entry.kind;
    j["what"] = entry.what;
    j["detail"] = entry.detail;
    j["ok"] = entry.ok;
    j["message"] = entry.message;
    j["test"] = entry.test;
    return j;
}

std::string log_text(const std::deque<LogEntry>& entries) {
    json::Ordered list = json::Ordered::array();
    for (const auto& entry : entries) list.push_back(to_json(entry));
    return json::compact(list);
}

void load_log_locked(EngineState& inner) {
    if (inner.log) return;
    std::deque<LogEntry> entries;
    if (auto text = fs::read_file(log_path())) {
        if (auto read = read_log(*text)) entries = std::move(*read);
    }
    inner.log = std::move(entries);
}

void load_log(AppState& state) {
    if (state.automations.inner.with([](const EngineState& inner) { return inner.log.has_value(); })) return;
    // Read without the lock, so nobody waits on the disk; an entry added meanwhile has
    // loaded the file itself and keeps its list.
    std::deque<LogEntry> entries;
    if (auto text = fs::read_file(log_path())) {
        if (auto read = read_log(*text)) entries = std::move(*read);
    }
    state.automations.inner.update([&](EngineState& inner) {
        if (!inner.log) inner.log = std::move(entries);
    });
}

void add_log(AppState& state, LogEntry entry) {
    std::string text;
    std::uint64_t version = 0;
    state.automations.inner.update([&](EngineState& inner) {
        load_log_locked(inner);
        inner.log->push_front(std::move(entry));
        while (inner.log->size() > max_log_entries) inner.log->pop_back();
        text = log_text(*inner.log);
        version = ++inner.log_version;
    });
    write_file(state, version, text);
}

std::vector<LogEntry> log_entries(AppState& state) {
    return state.automations.inner.update([](EngineState& inner) {
        load_log_locked(inner);
        return std::vector<LogEntry>(inner.log->begin(), inner.log->end());
    });
}

void clear_log(AppState& state) {
    const std::uint64_t version = state.automations.inner.update([](EngineState& inner) {
        load_log_locked(inner);
        inner.log->clear();
        return ++inner.log_version;
    });
    write_file(state, version, std::nullopt);
}

}  // namespace corvane::automations

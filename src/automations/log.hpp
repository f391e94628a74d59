#pragma once
// The automations log: what the automations did here, newest first, at most 60 entries
// after an addition. Kept in EngineState.log, read from "automations-log.json" on first use
// and written back after every change. One writer at a time puts a list on disk, and
// never a list older than the one already there, so a clear is not undone by an
// addition that was under way.
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "platform/json/json.hpp"

namespace corvane::automations {

inline constexpr std::size_t max_log_entries = 60;

// "automations-log.json" beside "desktop.json"; the folder is never created here.
std::filesystem::path log_path();

// The file's entries, or none when the text is not a valid log (the whole list then
// counts as empty).
std::optional<std::deque<LogEntry>> read_log(std::string_view text);
// The file's text: one compact array, newest first.
std::string log_text(const std::deque<LogEntry>& entries);
json::Ordered to_json(const LogEntry& entry);

// Loads the list from the file when it is not loaded yet. Call with EngineState's lock held.
void load_log_locked(EngineState& inner);
// The same without holding the lock while the file is read: start-up runs it on the
// blocking pool, so later readers find the list in memory.
void load_log(AppState& state);

// Puts the entry first and writes the file (failures are ignored).
void add_log(AppState& state, LogEntry entry);
// A copy of the list, loading it first when needed.
std::vector<LogEntry> log_entries(AppState& state);
// Empties the list and removes the file (failures are ignored).
void clear_log(AppState& state);

}  // namespace corvane::automations

#pragma once
// Reading and writing "desktop.json": where it lives, its reading rules, the atomic save.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/app_state.hpp"
#include "core/settings.hpp"
#include "platform/json/json.hpp"
#include "platform/log.hpp"
#include "platform/result.hpp"

namespace corvane::config {

// The path of "desktop.json": "corvane" in $XDG_CONFIG_HOME (when absolute), else in
// ~/.config, else in the working folder. Creates the "corvane" folder (0700) and its
// missing parents on every call, ignoring failure.
std::filesystem::path config_path();

// The folder "corvane" that config_path() names, without creating it.
std::filesystem::path folder();

// The default `api_url`.
std::string default_api();

// Reads the file once at start-up. Never fails: a missing, unreadable or malformed file
// gives the defaults (the file itself is left as it is).
Config load();

// Writes the Config to "desktop.json", replacing the file atomically (mode 0600). The
// error is the system's own description. Blocks on the disk: the program saves only
// through update(), which runs it on the blocking pool.
Status save(const Config& config);

using Saving = ConfigSaves::Ticket;

// The one way to change the stored configuration: under the config lock, `change` edits
// the Config and a copy of the result is handed to the settings writer, which saves it on
// the blocking pool; update() itself never waits on the disk. `change` is plain code
// (never a coroutine) and returns void (always save) or bool (false: nothing changed,
// nothing saved); whatever else must happen atomically with the change (firing a
// wake-up, checking that the account is still the same) goes inside it.
// The result names the save: a caller that reports its outcome awaits saved(); one that
// does not may drop it. A failed save is written to standard error; the change stays in
// memory either way, and the next successful save writes it to the file.
template <class F>
Saving update(AppState& state, F&& change) {
    using R = std::invoke_result_t<F, Config&>;
    static_assert(std::is_void_v<R> || std::is_same_v<R, bool>, "the change returns void or bool (changed?)");
    return state.config.update([&](Config& stored) -> Saving {
        if constexpr (std::is_void_v<R>) {
            std::forward<F>(change)(stored);
        } else if (!std::forward<F>(change)(stored)) {
            return Saving{};
        }
        return state.config_saves.submit(stored, &save);
    });
}

// The outcome of the save that holds `saving`'s change (or a later one): success, or the
// write's error text. An empty Saving (nothing changed) is a success at once.
inline runtime::Task<Status> saved(Saving saving) { return ConfigSaves::written(std::move(saving)); }

// Reads a Config from a parsed JSON value: an object by key (unknown keys skipped) or
// an array by position (at most 16 values); missing keys take their defaults; null and
// wrong types are errors that name the key.
Result<Config> from_json(const json::Json& value);

// The 16 keys in file order (tokens included).
json::Ordered to_json(const Config& config);

// The file's text: to_json laid out by json::pretty (no final newline).
std::string to_text(const Config& config);

// Mode names "all"/"allow"/"deny" and "off"/"ask"/"on".
std::string_view name(FilterMode mode);
std::string_view name(CommandMode mode);
std::optional<FilterMode> filter_mode_named(std::string_view name);
std::optional<CommandMode> command_mode_named(std::string_view name);

// A mode as JSON: its exact lower-case name, or an object whose single member is the
// name with the value null ({"ask": null}). Anything else is an error.
Result<FilterMode> read_filter_mode(const json::Json& value);
Result<CommandMode> read_command_mode(const json::Json& value);

}  // namespace corvane::config

/*
 * Reads and writes the settings file through one table of keys, in which each Key pairs a name
 * with a reader that stores into a Config field and a writer that produces its JSON. from_json
 * walks the table by name for an object and by position for an array. to_json walks it in the same
 * order, so the file's key order and the positional order agree. Mode enums map to names by index
 * in fixed arrays. load turns every failure into a default Config, and save replaces the file
 * atomically.
 */
#include "config/config.hpp"

#include <array>
#include <cstdlib>
#include <functional>

#include "platform/desktop/user_dirs.hpp"
#include "platform/fs/files.hpp"

namespace corvane::config {
namespace {

// Names map to enum values by index, so the order here must follow the enums: "allow" at index 1
// becomes FilterMode value 1.
constexpr std::array<std::string_view, 3> filter_names = {"all", "allow", "deny"};
constexpr std::array<std::string_view, 3> command_names = {"off", "ask", "on"};

template <class Mode, std::size_t N>
std::optional<Mode> mode_named(const std::array<std::string_view, N>& names, std::string_view n) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == n) return static_cast<Mode>(i);
    }
    return std::nullopt;
}

template <class Mode, std::size_t N>
Result<Mode> read_mode(const std::array<std::string_view, N>& names, const json::Json& v) {
    std::string one_of = "one of";
    // Builds `one of "all", "allow", "deny"`: the first name is preceded by a space, and each
    // later one by a comma.
    for (auto n : names) one_of += std::string(n == names[0] ? " \"" : ", \"") + std::string(n) + "\"";
    std::string found;
    if (v.is_string()) {
        found = v.get<std::string>();
    } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
        found = v.begin().key();
    } else {
        return error("expected " + one_of + ", found " + std::string(json::kind(v)));
    }
    if (auto mode = mode_named<Mode>(names, found)) return *mode;
    // For example, "maybe" gives: expected one of "off", "ask", "on", found "maybe".
    return error("expected " + one_of + ", found \"" + found + "\"");
}

Result<SeenApp> read_seen_app(const json::Json& v) {
    // A seen app is either a two-string array [key, name] or an object with "key" and "name"
    // fields.
    if (v.is_array()) {
        if (v.size() != 2 || !v[0].is_string() || !v[1].is_string()) {
            return error("expected an array of two strings");
        }
        return SeenApp{v[0].get<std::string>(), v[1].get<std::string>()};
    }
    if (!v.is_object()) return error("expected an object or an array, found " + std::string(json::kind(v)));
    auto key = json::field<std::string>(v, "key");
    if (!key) return error(key.error());
    auto name = json::field<std::string>(v, "name");
    if (!name) return error(name.error());
    return SeenApp{std::move(key).value(), std::move(name).value()};
}

Result<std::vector<SeenApp>> read_seen_apps(const json::Json& v) {
    if (!v.is_array()) return error("expected an array, found " + std::string(json::kind(v)));
    std::vector<SeenApp> out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        auto app = read_seen_app(v[i]);
        // The first bad element stops the read, and its index prefixes the error, as in "[2]:
        // expected an array of two strings".
        if (!app) return error("[" + std::to_string(i) + "]: " + app.error());
        out.push_back(std::move(app).value());
    }
    return out;
}

// Stores a read value into its field, or passes the error on.
template <class T>
Status store(Result<T> value, T& into) {
    // On error the field is left as it was, and the error text is passed through unchanged.
    if (!value) return error(value.error());
    into = std::move(value).value();
    return {};
}

json::Ordered seen_apps_json(const std::vector<SeenApp>& apps) {
    json::Ordered out = json::Ordered::array();
    for (const auto& app : apps) out.push_back({{"key", app.key}, {"name", app.name}});
    return out;
}

// One key of the file: its name and how its value is read and written.
struct Key {
    std::string_view name;
    std::function<Status(const json::Json&, Config&)> read;
    std::function<json::Ordered(const Config&)> write;
};

template <class T>
Key plain(std::string_view name, T Config::*member) {
    // The reader goes through json::read<T>, and the writer converts the member to JSON as it is.
    return {name, [member](const json::Json& v, Config& c) { return store(json::read<T>(v), c.*member); },
            [member](const Config& c) { return json::Ordered(c.*member); }};
}

template <class Mode>
Key mode(std::string_view name, Mode Config::*member, Result<Mode> (*read)(const json::Json&)) {
    return {name, [member, read](const json::Json& v, Config& c) { return store(read(v), c.*member); },
            [member](const Config& c) { return json::Ordered(config::name(c.*member)); }};
}

// The 16 keys in file order; a positional array follows this order too.
const std::array<Key, 16>& keys() {
    // The table is a function-local static, built on the first call. Its order also fixes the
    // positional form: a two-value array sets api_url and access_token.
    static const std::array<Key, 16> table = {
        plain("api_url", &Config::api_url),
        plain("access_token", &Config::access_token),
        plain("refresh_token", &Config::refresh_token),
        plain("scrobble_listenbrainz", &Config::scrobble_listenbrainz),
        mode("media_mode", &Config::media_mode, &read_filter_mode),
        plain("media_apps", &Config::media_apps),
        Key{"seen_apps", [](const json::Json& v, Config& c) { return store(read_seen_apps(v), c.seen_apps); },
            [](const Config& c) { return seen_apps_json(c.seen_apps); }},
        plain("notifications", &Config::notifications),
        plain("notify_cursor", &Config::notify_cursor),
        plain("save_dir", &Config::save_dir),
        plain("open_links", &Config::open_links),
        plain("automations", &Config::automations),
        plain("automations_off", &Config::automations_off),
        mode("run_commands", &Config::run_commands, &read_command_mode),
        plain("approved_commands", &Config::approved_commands),
        plain("share_clipboard", &Config::share_clipboard),
    };
    return table;
}

}  // namespace

std::filesystem::path folder() { return desktop::config_folder() / "corvane"; }

std::filesystem::path config_path() {
    const auto folder = config::folder();
    (void)fs::create_folders(folder, 0700);  // a failure shows when the file is written
    return folder / "desktop.json";
}

std::string default_api() { return std::string(endpoints::default_api); }

Result<Config> from_json(const json::Json& value) {
    Config config;
    const auto& table = keys();
    if (value.is_object()) {
        for (const auto& key : table) {
            auto it = value.find(key.name);
            // A key absent from the object keeps the Config default, and keys not in the table are
            // never looked at.
            if (it == value.end()) continue;
            // The first key that fails to read ends the whole read, and about_key adds that key's
            // name to the error.
            if (auto read = key.read(*it, config); !read) return error(json::about_key(key.name, read.error()));
        }
        return config;
    }
    if (value.is_array()) {
        // More than 16 values are rejected. Fewer values fill the first keys in order, so three
        // values set api_url, access_token and refresh_token.
        if (value.size() > table.size()) {
            return error("expected at most " + std::to_string(table.size()) + " values, found " +
                         std::to_string(value.size()));
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (auto read = table[i].read(value[i], config); !read) {
                return error(json::about_key(table[i].name, read.error()));
            }
        }
        return config;
    }
    // Any other JSON kind, such as a string or a number, is rejected here.
    return error("expected an object or an array, found " + std::string(json::kind(value)));
}

json::Ordered to_json(const Config& config) {
    json::Ordered out = json::Ordered::object();
    // Every key is written, tokens included, so the file always lists all 16.
    for (const auto& key : keys()) out[std::string(key.name)] = key.write(config);
    return out;
}

std::string to_text(const Config& config) { return json::pretty(to_json(config)); }

Config load() {
    auto text = fs::read_file(config_path());
    // A missing or unreadable file, bad JSON, and content that from_json rejects all give the
    // defaults, with no error reported to the caller.
    if (!text) return {};
    auto value = json::parse(*text);
    if (!value) return {};
    auto config = from_json(*value);
    return config ? std::move(config).value() : Config{};
}

// Mode 0600 keeps the file, which holds the access and refresh tokens, readable by its owner only.
Status save(const Config& config) { return fs::write_atomic(config_path(), to_text(config), 0600); }

// .at throws std::out_of_range for an enum value outside the name array.
std::string_view name(FilterMode mode) { return filter_names.at(static_cast<std::size_t>(mode)); }
std::string_view name(CommandMode mode) { return command_names.at(static_cast<std::size_t>(mode)); }

std::optional<FilterMode> filter_mode_named(std::string_view n) { return mode_named<FilterMode>(filter_names, n); }
std::optional<CommandMode> command_mode_named(std::string_view n) { return mode_named<CommandMode>(command_names, n); }

Result<FilterMode> read_filter_mode(const json::Json& v) { return read_mode<FilterMode>(filter_names, v); }
Result<CommandMode> read_command_mode(const json::Json& v) { return read_mode<CommandMode>(command_names, v); }

}  // namespace corvane::config

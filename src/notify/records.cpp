/*
 * Reads feed JSON into Event, Action, Attach and WaitResponse records with a single table-driven
 * reader. Each record type has a table of Field entries that pair a key name with a member<>
 * reader, which dispatches to the take overload for that member's type. read_record walks the
 * table by key for an object, or by position for an array. The reply body passes through
 * parse_strict first, and the items in WaitResponse::events stay raw JSON until read_event reads
 * them one at a time. take moves values out of the JSON, so the source is consumed.
 */
#include "notify/records.hpp"

#include <cmath>
#include <limits>
#include <set>
#include <utility>

namespace corvane::notify {
namespace {

using nlohmann::json;

// Each `take` reads one key's value into its field: null gives the default, a value of
// the right type is taken, anything else fails the record.

bool take(json& v, json& out) {
    // Any JSON, null included, is taken as it is; this serves id, target and next.
    out = std::move(v);
    return true;
}

bool take(json& v, std::string& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = std::move(v.get_ref<std::string&>());
    return true;
}

bool take(json& v, bool& out) {
    if (v.is_null()) return true;
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

bool take(json& v, std::optional<std::int64_t>& out) {
    if (v.is_null()) return true;
    // nlohmann stores non-negative integers as unsigned; one above INT64_MAX, such as 2^63, fails
    // the record instead of wrapping.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    // Floats such as 3.0 are not integers and fail.
    if (!v.is_number_integer()) return false;
    out = v.get<std::int64_t>();
    return true;
}

bool take(json& v, std::vector<std::string>& out) {
    if (v.is_null()) return true;
    if (!v.is_array()) return false;
    for (auto& element : v) {
        // A single non-string element fails the whole list.
        if (!element.is_string()) return false;
        out.push_back(std::move(element.get_ref<std::string&>()));
    }
    return true;
}

bool take(json& v, std::map<std::string, std::string>& out) {
    if (v.is_null()) return true;
    if (!v.is_object()) return false;
    for (auto& [name, value] : v.items()) {
        if (!value.is_string()) return false;
        out[name] = std::move(value.get_ref<std::string&>());
    }
    return true;
}

bool take(json& v, std::vector<json>& out) {
    if (v.is_null()) return true;
    if (!v.is_array()) return false;
    out.reserve(v.size());
    for (auto& element : v) out.push_back(std::move(element));
    return true;
}

// These are declared ahead because the Field tables below need them, and their bodies need those
// tables.
bool take(json& v, std::optional<Attach>& out);
bool take(json& v, std::vector<Action>& out);

// A key name paired with the reader that fills the matching member of R.
template <class R>
struct Field {
    const char* name;
    bool (*read)(json&, R&);
};

// Member is a pointer to member, so each field gets its own instance that picks the right take
// overload at compile time.
template <auto Member, class R>
bool member(json& v, R& record) {
    return take(v, record.*Member);
}

template <class R, std::size_t N>
bool read_record(json& v, R& out, const Field<R> (&fields)[N]) {
    if (v.is_object()) {
        for (const auto& field : fields) {
            auto found = v.find(field.name);
            // A missing key keeps its default, and unknown keys are never looked up, so they are
            // skipped.
            if (found != v.end() && !field.read(*found, out)) return false;
        }
        return true;
    }
    if (v.is_array()) {
        // In the positional form, element i fills fields[i]. Fewer elements leave the rest at
        // their defaults, and more elements fail. For example, ["u", true] as an Attach sets url
        // and image.
        if (v.size() > N) return false;
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (!fields[i].read(v[i], out)) return false;
        }
        return true;
    }
    return false;
}

const Field<Attach> attach_fields[] = {
    {"url", member<&Attach::url, Attach>},
    {"image", member<&Attach::image, Attach>},
};

const Field<Action> action_fields[] = {
    {"action", member<&Action::action, Action>},   {"label", member<&Action::label, Action>},
    {"url", member<&Action::url, Action>},         {"method", member<&Action::method, Action>},
    {"headers", member<&Action::headers, Action>}, {"body", member<&Action::body, Action>},
    {"value", member<&Action::value, Action>},     {"clear", member<&Action::clear, Action>},
};

bool take(json& v, std::optional<Attach>& out) {
    if (v.is_null()) return true;
    Attach attach;
    if (!read_record(v, attach, attach_fields)) return false;
    // out is set only after the whole attachment has been read.
    out = std::move(attach);
    return true;
}

bool take(json& v, std::vector<Action>& out) {
    if (v.is_null()) return true;
    if (!v.is_array()) return false;
    for (auto& element : v) {
        Action action;
        if (!read_record(element, action, action_fields)) return false;
        out.push_back(std::move(action));
    }
    return true;
}

const Field<Event> event_fields[] = {
    {"id", member<&Event::id, Event>},
    {"event", member<&Event::event, Event>},
    {"title", member<&Event::title, Event>},
    {"message", member<&Event::message, Event>},
    {"priority", member<&Event::priority, Event>},
    {"tags", member<&Event::tags, Event>},
    {"emojis", member<&Event::emojis, Event>},
    {"markdown", member<&Event::markdown, Event>},
    {"click", member<&Event::click, Event>},
    {"icon", member<&Event::icon, Event>},
    {"attach", member<&Event::attach, Event>},
    {"actions", member<&Event::actions, Event>},
    {"sequence_id", member<&Event::sequence_id, Event>},
    {"target", member<&Event::target, Event>},
};

const Field<WaitResponse> wait_fields[] = {
    {"events", member<&WaitResponse::events, WaitResponse>},
    {"next", member<&WaitResponse::next, WaitResponse>},
};

// Parses the whole body, noting a key repeated at the top level (nlohmann would keep
// the last one silently). Not json::parse: inside an item a repeated key keeps its last
// value, so only the top level is strict.
std::optional<json> parse_strict(std::string_view body) {
    if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    bool repeated = false;
    std::set<std::string> top_keys;
    auto note_keys = [&](int depth, json::parse_event_t event, json& parsed) {
        // Depth 1 holds the keys of the top-level object, so keys inside nested items are not
        // tracked. A repeat only sets the flag, and parsing carries on.
        if (event == json::parse_event_t::key && depth == 1 && !top_keys.insert(parsed.get<std::string>()).second) {
            repeated = true;
        }
        // Returning true keeps every value; the callback only watches.
        return true;
    };
    // With exceptions off, a syntax error gives a discarded value instead of throwing.
    json value = json::parse(body.begin(), body.end(), note_keys, /*allow_exceptions=*/false);
    if (value.is_discarded() || repeated) return std::nullopt;
    return value;
}

}  // namespace

Result<WaitResponse> read_wait_response(std::string_view body) {
    auto value = parse_strict(body);
    if (!value) return error("the reply is not one JSON value");
    WaitResponse reply;
    if (!read_record(*value, reply, wait_fields)) return error("the reply is not a wait response");
    return reply;
}

Result<Event> read_event(json item) {
    Event event;
    if (!read_record(item, event, event_fields)) return error("the item is not an event");
    return event;
}

std::optional<std::string> id_string(const json& value) {
    // Unsigned is tested first, because is_number_integer is also true for unsigned values.
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    if (value.is_number_float()) {
        // NaN and infinite floats have no id text; finite ones use dump, so 1.5 gives "1.5".
        if (!std::isfinite(value.get<double>())) return std::nullopt;
        return value.dump();
    }
    // An empty string counts as no id.
    if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
        return value.get<std::string>();
    }
    return std::nullopt;
}

}  // namespace corvane::notify

/*
 * Parses JSON through nlohmann's SAX interface into a StrictBuilder, so a duplicate key or
 * excessive depth stops the parse where the DOM parser would accept it. parse rejects a leading
 * byte-order mark itself and runs sax_parse with strict set, so content after the value is an
 * error. It returns the builder's root, or the first error the builder recorded.
 */
#include <string>
#include <vector>

#include "platform/json/json.hpp"

namespace corvane::json {
namespace {

constexpr std::string_view bom = "\xEF\xBB\xBF";

// nlohmann's messages start with "[json.exception.parse_error.101] parse error at ";
// keep what follows.
std::string describe(const Json::exception& e) {
    std::string_view text = e.what();
    if (auto end = text.find("] "); !text.empty() && text.front() == '[' && end != text.npos) {
        text.remove_prefix(end + 2);
    }
    constexpr std::string_view lead = "parse error at ";
    if (text.starts_with(lead)) text.remove_prefix(lead.size());
    return std::string(text);
}

// Builds the value like nlohmann's own DOM parser, but refuses a key that its object
// already holds and nesting beyond max_depth.
class StrictBuilder {
public:
    // root receives the top-level value; error holds the first refusal, and it stays empty when
    // the parser fails on its own.
    Json root;
    std::string error;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
    bool string(std::string& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& k) {
        Json& object = *open_.back();
        if (object.contains(k)) {
            error = "duplicate key \"" + k + "\"";
            return false;
        }
        // operator[] inserts a null member for the coming value to fill. Pointers into the object
        // stay valid as more keys are added, because it is a std::map.
        slot_ = &object[k];
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
        error = describe(e);
        return false;
    }

private:
    // open_ is the stack of containers being filled, innermost last. A pointer into an array stays
    // valid, because the array gets no new element until the child it points at is closed.
    std::vector<Json*> open_;
    Json* slot_ = nullptr;

    Json* place(Json v) {
        if (open_.empty()) {
            root = std::move(v);
            return &root;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        *slot_ = std::move(v);
        return slot_;
    }

    bool put(Json v) {
        place(std::move(v));
        return true;
    }

    bool open(Json container) {
        // With max_depth at 512, the 513th nested container is refused.
        if (open_.size() >= max_depth) {
            error = "nested deeper than " + std::to_string(max_depth) + " levels";
            return false;
        }
        open_.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }
};

}  // namespace

Result<Json> parse(std::string_view text) {
    if (text.starts_with(bom)) return error("byte-order mark before the value");
    StrictBuilder builder;
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false);
    } catch (const std::exception& e) {
        // The SAX parser reports through parse_error; this is only a guard.
        return error(e.what());
    }
    // A failure with no recorded reason still returns an error.
    if (!ok) return error(builder.error.empty() ? "malformed JSON" : builder.error);
    return std::move(builder.root);
}

}  // namespace corvane::json

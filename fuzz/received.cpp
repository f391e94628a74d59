// The feed's items beyond reading them: every reply item read as a received item (its
// sender, a file's announcement, the notifications made from them) and as a notification
// event turned into a desktop notification; the input as a downloaded picture's bytes.
#include "check.hpp"
#include "notify/present.hpp"
#include "notify/records.hpp"
#include "platform/json/json.hpp"
#include "platform/text/text.hpp"
#include "receive/notes.hpp"
#include "receive/records.hpp"
#include "send/names.hpp"

using namespace corvane;

namespace {

bool trimmed(std::string_view s) { return text::trim(s) == s; }

void received(const nlohmann::json& item) {
    const std::string from = receive::sender_name(item);
    fuzz::check(!from.empty(), "a sender has a name");
    auto in = receive::read_incoming(item, 1'700'000'000);
    if (!in) return;
    fuzz::check(!in->id.empty(), "a received item has an id");
    fuzz::check(in->from == from, "the item's sender is the sender's name");
    fuzz::check(trimmed(in->title), "a title is trimmed");

    const auto file = receive::read_file_item(item);
    fuzz::check(!file.name.empty() && file.name.size() <= send::kNameBytes, "a file's name is usable");
    fuzz::check(trimmed(file.transfer), "a transfer id is trimmed");

    const std::string text = item.contains("text") && item["text"].is_string() ? item["text"].get<std::string>() : "";
    for (const auto& note : {receive::copied_note(*in, text), receive::offered_note(*in, text),
                             receive::link_note(*in, text), receive::text_note(*in, text)}) {
        fuzz::check(note.key == in->id, "a notification is keyed by its item");
        fuzz::check(text::is_utf8(note.title) && text::is_utf8(note.body), "a notification is valid text");
    }
    fuzz::check(text::count_chars(receive::clip(text, 600)) <= 601, "a clipped text is short");
}

void presented(nlohmann::json item) {
    auto event = notify::read_event(std::move(item));
    if (!event) return;
    const auto show = notify::show_of(*event);
    fuzz::check(!show.title.empty() && text::is_utf8(show.title), "a notification has a title");
    fuzz::check(show.priority >= 1 && show.priority <= 5, "a priority is 1 to 5");
    fuzz::check(show.target.actions.size() <= 3, "at most three buttons");
    fuzz::check(show.tags.empty() || (show.tags.front() == '#' && text::trim(show.tags) == show.tags),
                "a tags line is trimmed tags");
    if (auto key = notify::delete_key(*event)) fuzz::check(!key->empty(), "a delete names its notification");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    // The items as the feed hands them on; a lone item too, for shorter inputs.
    if (auto reply = notify::read_wait_response(input)) {
        for (auto& item : reply->events) {
            received(item);
            presented(std::move(item));
        }
    }
    if (auto item = json::parse(input)) {
        received(*item);
        presented(std::move(*item));
    }
    if (auto ext = notify::image_ext(input)) fuzz::check(!ext->empty(), "a picture has an extension");
    return 0;
}

// Automation actions from other devices: the action message (from the feed or the list of
// open actions) and a cancel message, then what every action kind reads from the
// parameters: the log summary, the notification, the media, volume, clipboard, speech and
// ring settings, the command and its time limit, the question, the values asked for.
#include <cmath>

#include "automations/actions/command_records.hpp"
#include "automations/actions/desktop_records.hpp"
#include "automations/actions/params.hpp"
#include "automations/actions/question_records.hpp"
#include "automations/actions/value_records.hpp"
#include "automations/clock.hpp"
#include "automations/records.hpp"
#include "automations/watch/app_records.hpp"
#include "check.hpp"
#include "core/settings.hpp"
#include "platform/json/json.hpp"
#include "platform/text/text.hpp"

using namespace corvane;
using namespace corvane::automations;

namespace {

// Checks the bounds each reader keeps for whatever parameters an action carries. Calls whose
// results are discarded run only so the fuzzer can catch faults inside them.
void parameters(const Incoming& in) {
    const auto& params = in.params;
    // Each key is read as text, as a number and as a boolean, so every reader meets every kind of
    // value under every key.
    for (const char* key : {"title", "message", "text", "level", "mute", "seconds", "command"}) {
        const std::string t = actions::text(params, key, 50);
        // Text is capped at 50 characters, counted as characters rather than bytes, and must come
        // back as valid UTF-8.
        fuzz::check(text::is_utf8(t) && text::count_chars(t) <= 50, "a text parameter is short valid text");
        if (auto n = actions::number(params, key)) fuzz::check(std::isfinite(*n), "a number is finite");
        (void)actions::boolean(params, key);
    }
    const std::string summary = actions::describe(in.type, params);
    fuzz::check(text::count_chars(summary) <= 301, "a log summary is short");

    // These checks apply only when the action yields a notification: it needs a title, a priority
    // from 1 to 5, and a click target, if any, that passes web_url.
    if (auto show = actions::notification(in)) {
        fuzz::check(!show->title.empty(), "a notification has a title");
        fuzz::check(show->priority >= 1 && show->priority <= 5, "a notification's priority is 1 to 5");
        fuzz::check(!show->target.click || actions::web_url(*show->target.click), "a click opens a web link");
    }
    if (auto media = actions::media_command(params)) fuzz::check(!media->empty(), "a media command is named");
    if (auto volume = actions::volume_change(params)) {
        fuzz::check(!volume->level || *volume->level <= 100, "a volume is 0 to 100");
        fuzz::check(!actions::volume_message(*volume).empty(), "a volume change says what it did");
    }
    fuzz::check(text::count_chars(actions::clipboard_text(params)) <= 20000, "a clipboard text is bounded");
    // An empty language passes. Otherwise each character must be a letter, a digit, an underscore
    // or a hyphen.
    for (char c : actions::speech_language(params)) {
        fuzz::check(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-', "a language is a tag");
    }
    // The ring plan is read for every input, so its 5 to 120 second range must hold even when no
    // ring setting is given.
    const auto ring = actions::ring_plan(params);
    fuzz::check(ring.seconds >= 5 && ring.seconds <= 120, "a ring lasts 5 to 120 s");
    if (auto command = actions::command_of(params)) {
        fuzz::check(!command->empty() && text::trim(*command) == *command, "a command is trimmed");
        // The question is built only when there is a command, and its message must contain the
        // automation's name.
        const auto question = actions::permission_question(in, *command, now());
        fuzz::check(question.message.find(in.automation) != std::string::npos, "the question names the automation");
    }
    const auto limit = actions::time_limit(params);
    fuzz::check(limit.count() >= 1 && limit.count() <= 300, "a time limit is 1 to 300 s");

    // A question is built for every action, whatever its kind, and its expiry must lie after the
    // current time.
    const auto question = actions::question_of(in);
    fuzz::check(question.choices.size() <= 3, "a question has at most three buttons");
    fuzz::check(question.expires_at > now(), "a question's time lies ahead");
    // Indexes 0 to 3 include one past the three buttons a question may have. A number answer and a
    // text answer are tried as well.
    for (std::uint64_t i = 0; i < 4; ++i) (void)actions::answer_outcome(question, Answer{Answer::Choice{i}});
    (void)actions::answer_outcome(question, Answer{Answer::Number{1.5}});
    (void)actions::answer_outcome(question, Answer{Answer::Text{in.automation}});

    // A default configuration, so the twenty-value limit is checked with no settings loaded.
    Config config;
    fuzz::check(actions::value_names(params, config).size() <= 20, "at most twenty values are read");
    (void)watch::apps(params);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto message = json::parse(fuzz::text(data, size));
    if (!message) return 0;
    (void)cancelled_id(*message);
    auto in = read_incoming(*message);
    if (!in) return 0;
    // A message that reads as an action must carry object parameters and an automation name of 1
    // to 80 characters.
    fuzz::check(in->params.is_object(), "the parameters are an object");
    fuzz::check(!in->automation.empty() && text::count_chars(in->automation) <= 80, "an automation has a short name");
    parameters(*in);
    return 0;
}

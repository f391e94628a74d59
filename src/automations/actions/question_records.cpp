#include "automations/actions/question_records.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "automations/actions/params.hpp"
#include "platform/text/text.hpp"

namespace corvane::automations::actions {
namespace {

constexpr std::size_t max_choices = 3;
constexpr std::size_t choice_chars = 30;

std::vector<std::string> choices_of(const nlohmann::json& params) {
    std::vector<std::string> choices;
    auto it = params.find("choices");
    if (it == params.end() || !it->is_array()) return choices;
    for (const auto& element : *it) {
        if (choices.size() == max_choices) break;
        if (!element.is_string()) continue;
        auto choice = text::first_chars(text::trim(element.get_ref<const std::string&>()), choice_chars);
        if (!choice.empty()) choices.emplace_back(choice);
    }
    return choices;
}

nlohmann::json bound(std::optional<double> value) { return value ? nlohmann::json(*value) : nlohmann::json(nullptr); }

std::optional<double> bound_of(const nlohmann::json& extra, const char* key) {
    if (!extra.is_object()) return std::nullopt;
    auto it = extra.find(key);
    if (it == extra.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Raised to "min", then lowered to "max"; a "max" below "min" is ignored.
double clamp_answer(double value, const nlohmann::json& extra) {
    const double lo = bound_of(extra, "min").value_or(std::numeric_limits<double>::lowest());
    double hi = std::numeric_limits<double>::max();
    if (auto max = bound_of(extra, "max"); max && *max >= lo) hi = *max;
    return std::min(std::max(value, lo), hi);
}

}  // namespace

std::string plain_number(double value) {
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return ec == std::errc() ? std::string(buf, end) : fmt::format("{}", value);
}

Outcome called_off(const Answer::Cancelled& cancelled) {
    Outcome settled = Outcome::fail(cancel_words(cancelled.reason, cancelled.answered_on));
    settled.settled = true;
    return settled;
}

Question question_of(const Incoming& incoming) {
    const auto& params = incoming.params;
    Question q;
    q.kind = incoming.type;
    q.title = text(params, "title", 100);
    if (q.title.empty()) q.title = incoming.automation;
    q.message = text(params, "message", 500);
    q.choices = choices_of(params);
    if (q.kind == "ask" && q.choices.empty()) q.choices = {"OK"};
    q.extra = nlohmann::json::object();
    q.extra["placeholder"] = text(params, "placeholder", 80);
    q.extra["min"] = bound(number(params, "min"));
    q.extra["max"] = bound(number(params, "max"));
    q.expires_at = deadline(incoming);
    return q;
}

Outcome answer_outcome(const Question& question, const Answer& answer) {
    const Outcome dismissed = Outcome::fail("dismissed");
    return std::visit(
        [&](const auto& a) -> Outcome {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Answer::Choice>) {
                if (question.kind != "ask" || a.index >= question.choices.size()) return dismissed;
                const std::string& choice = question.choices[a.index];
                return Outcome::with(Outcome::success(fmt::format("Tapped \u201c{}\u201d", choice)),
                                     {{"choice", choice}, {"index", a.index}});
            } else if constexpr (std::is_same_v<A, Answer::Text>) {
                if (question.kind != "ask_text") return dismissed;
                std::string typed(text::first_chars(text::trim(a.text), 1000));
                return Outcome::with(Outcome::success("Answered"), {{"text", typed}});
            } else if constexpr (std::is_same_v<A, Answer::Number>) {
                if (question.kind != "ask_number") return dismissed;
                const double n = clamp_answer(a.value, question.extra);
                return Outcome::with(Outcome::success(fmt::format("Answered {}", plain_number(n))), {{"number", n}});
            } else if constexpr (std::is_same_v<A, Answer::Expired>) {
                return Outcome::fail("expired");
            } else if constexpr (std::is_same_v<A, Answer::Cancelled>) {
                return called_off(a);
            } else {
                return dismissed;
            }
        },
        answer.value);
}

}  // namespace corvane::automations::actions

/*
 * Puts questions to the user and delivers the answers back to the waiting automation. ask()
 * records an Ask with a one-shot answer channel in EngineState, shows a notification and waits.
 * answer() and the notification buttons take that channel out under the lock and send on it, so a
 * question gets at most one answer. After the wait, ask() removes the entry, closes the
 * notification and the window, and turns a late dismissal into Expired.
 */
#include "automations/questions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "automations/ask_window.hpp"
#include "automations/automations.hpp"
#include "notify/action.hpp"
#include "notify/service.hpp"

namespace corvane::automations {

using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::int64_t kLongestWait = 86400;  // seconds

notify::Target target_of(const Question& q, std::int64_t id) {
    notify::Target target;
    // Choice kinds get one button per choice, each carrying the choice's index; other kinds get a
    // single "Answer…" button. Clicking the notification itself always opens the question window.
    if (q.kind == "ask" || q.kind == "permission") {
        for (std::size_t i = 0; i < q.choices.size(); ++i) {
            target.actions.push_back(notify::Action::local(q.choices[i], notify::LocalOperation::AnswerChoice{id, i}));
        }
    } else {
        target.actions.push_back(notify::Action::local("Answer…", notify::LocalOperation::OpenAskWindow{id}));
    }
    target.local = notify::LocalOperation::OpenAskWindow{id};
    return target;
}

void show(const Question& q, const Incoming& incoming) {
    notify::Cmd::Show show;
    show.key = ask_key(incoming.id);
    show.title = q.title;
    // With no message, the body names the automation, as in From “Backup”.
    show.body = q.message.empty() ? fmt::format("From “{}”", incoming.automation) : q.message;
    show.target = target_of(q, incoming.id);
    show.priority = 4;
    notify::queue(std::move(show));
}

}  // namespace

AskView view(const Ask& ask) {
    return AskView{ask.id, ask.kind, ask.automation, ask.title, ask.message, ask.choices, ask.extra, ask.expires_at};
}

json::Ordered to_json(const AskView& view) {
    json::Ordered j = json::Ordered::object();
    j["id"] = view.id;
    j["kind"] = view.kind;
    j["automation"] = view.automation;
    j["title"] = view.title;
    j["message"] = view.message;
    j["choices"] = view.choices;
    j["extra"] = view.extra;
    j["expires_at"] = view.expires_at;
    return j;
}

std::string ask_key(std::int64_t id) { return fmt::format("corvane-ask-{}", id); }

std::optional<runtime::OneShotSender<Answer>> take_channel_locked(EngineState& inner, std::int64_t id) {
    // Moving the sender out and resetting it leaves an empty channel, so a second caller finds
    // none and its answer is dropped.
    auto it = std::find_if(inner.asks.begin(), inner.asks.end(), [id](const Ask& a) { return a.id == id; });
    if (it == inner.asks.end() || !it->channel) return std::nullopt;
    auto channel = std::move(it->channel);
    it->channel.reset();
    return channel;
}

runtime::Task<Answer> ask(std::shared_ptr<AppState> state, const Incoming& incoming, Question question) {
    auto channel = runtime::one_shot<Answer>();
    auto receiver = std::move(channel.second);
    const std::int64_t id = incoming.id;
    state->automations.inner.update([&](EngineState& inner) {
        Ask entry;
        entry.channel.emplace(std::move(channel.first));
        entry.kind = question.kind;
        entry.automation = incoming.automation;
        entry.title = question.title;
        entry.message = question.message;
        entry.choices = question.choices;
        entry.extra = question.extra;
        entry.id = id;
        entry.expires_at = question.expires_at;
        // serial comes from a counter in the same locked update, so each entry gets a distinct
        // one.
        entry.serial = inner.next_ask++;
        inner.asks.push_back(std::move(entry));
    });
    show(question, incoming);
    if (question.kind == "ask_text" || question.kind == "ask_number") open_ask_window_in_turn(state, id);

    // The wait lasts from 1 second to a day: an expiry already past waits 1 s, and one two days
    // ahead waits 86400 s.
    const std::int64_t wait = std::clamp<std::int64_t>(question.expires_at - now(), 1, kLongestWait);
    auto raced = co_await (receiver.receive() || runtime::sleep(std::chrono::seconds(wait)));
    Answer answer{Answer::Dismissed{}};
    if (raced.index() == 0) {
        // An empty result from receive() keeps Dismissed, as does the timer winning the race.
        if (auto& got = std::get<0>(raced)) answer = std::move(*got);
    }
    const std::int64_t ended = now();

    // The entry is removed before the notification and window close, so a late click finds no
    // channel.
    state->automations.inner.update(
        [id](EngineState& inner) { std::erase_if(inner.asks, [id](const Ask& a) { return a.id == id; }); });
    notify::queue(notify::Cmd::Close{ask_key(id)});
    close_ask_window(state, id);

    // Only a dismissal turns into Expired; a real answer that arrives at the last second is kept.
    if (std::holds_alternative<Answer::Dismissed>(answer.value) && ended >= question.expires_at) {
        answer.value = Answer::Expired{};
    }
    co_return answer;
}

void answer(AppState& state, std::int64_t question_id, Answer given) {
    auto channel =
        state.automations.inner.update([&](EngineState& inner) { return take_channel_locked(inner, question_id); });
    // Sent after the update returns, outside the lock.
    if (channel) channel->send(std::move(given));
}

std::optional<AskView> ask_get(AppState& state, std::int64_t id) {
    return state.automations.inner.with([id](const EngineState& inner) -> std::optional<AskView> {
        for (const auto& a : inner.asks) {
            if (a.id == id) return view(a);
        }
        return std::nullopt;
    });
}

void ask_answer(AppState& state, std::int64_t id, std::optional<std::uint64_t> choice, std::optional<std::string> text,
                std::optional<double> number) {
    Answer given{Answer::Dismissed{}};
    // A choice wins over text, and text wins over a number. A NaN or infinite number, or no value
    // at all, answers Dismissed.
    if (choice) given.value = Answer::Choice{*choice};
    else if (text) given.value = Answer::Text{std::move(*text)};
    else if (number && std::isfinite(*number)) given.value = Answer::Number{*number};
    answer(state, id, std::move(given));
}

void register_question_ops(notify::LocalOps& ops, std::shared_ptr<AppState> state) {
    using notify::LocalOperation;
    // The handlers hold the shared state, so they keep it alive for as long as ops keeps them.
    ops.on<LocalOperation::AnswerChoice>([state](const LocalOperation::AnswerChoice& op) {
        answer(*state, op.question, Answer{Answer::Choice{op.choice}});
    });
    ops.on<LocalOperation::OpenAskWindow>(
        [state](const LocalOperation::OpenAskWindow& op) { open_ask_window(state, op.question); });
}

}  // namespace corvane::automations

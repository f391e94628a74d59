#pragma once
// Questions to the person at this computer. ask() lists the question in EngineState.asks,
// shows it as a notification (choice buttons, or "Answer…" for typed answers), opens the
// question window at once for typed answers, and waits for the first answer or the end
// of its time. Answers arrive through answer() from the notification's
// buttons, the page and the closing of the window; a cancel message and the open-actions
// check take the channel directly. Whoever takes the channel out (under the lock) is the
// only one who can answer: the first answer wins.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automations/records.hpp"
#include "core/app_state.hpp"
#include "core/automations/state.hpp"
#include "notify/buttons.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/one_shot.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::automations {

// One question as the page sees it.
struct AskView {
    std::int64_t id = 0;
    std::string kind;
    std::string automation;
    std::string title;
    std::string message;
    std::vector<std::string> choices;
    nlohmann::json extra;
    std::int64_t expires_at = 0;
};
AskView view(const Ask& ask);
json::Ordered to_json(const AskView& view);

// What a question asks.
struct Question {
    std::string kind;  // "ask", "permission", "ask_text" or "ask_number"
    std::string title;
    std::string message;
    std::vector<std::string> choices;
    nlohmann::json extra;
    std::int64_t expires_at = 0;  // Unix seconds, the last second of the question
};

// Asks and waits (at most a day). Dismissed becomes Expired when the question's time
// is up by then.
runtime::Task<Answer> ask(std::shared_ptr<AppState> state, const Incoming& incoming, Question question);

// The notification key of a question: "corvane-ask-{id}".
std::string ask_key(std::int64_t id);

// Takes the answer channel out of the first question with this id, when it still has
// one. Call with EngineState's lock held; send on the channel after releasing it.
std::optional<runtime::OneShotSender<Answer>> take_channel_locked(EngineState& inner, std::int64_t id);

// Hands an answer to the open question with this id; dropped when there is none or when
// it was answered already. Any thread.
void answer(AppState& state, std::int64_t question_id, Answer answer);

// The question notifications' buttons: a choice answers the question, "Answer…" and a
// click open its window.
void register_question_ops(notify::LocalOps& ops, std::shared_ptr<AppState> state);

// The page's commands.
std::optional<AskView> ask_get(AppState& state, std::int64_t id);
void ask_answer(AppState& state, std::int64_t id, std::optional<std::uint64_t> choice, std::optional<std::string> text,
                std::optional<double> number);

}  // namespace corvane::automations

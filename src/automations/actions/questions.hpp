#pragma once
// The actions that ask the person at this computer: "ask" (up to three buttons),
// "ask_text" and "ask_number". The answer becomes the action's output values.
#include <string>
#include <vector>

#include "automations/actions/runner.hpp"
#include "automations/questions.hpp"

namespace corvane::automations::actions {

runtime::Task<Outcome> ask_question(const Job& job);

// The decisions, for tests.

// The question the action asks (its expiry from `deadline`).
Question question_of(const Incoming& incoming);

// The outcome of an answer to the question.
Outcome answer_outcome(const Question& question, const Answer& answer);

// A question called off elsewhere: its words, and no result is posted.
Outcome called_off(const Answer::Cancelled& cancelled);

// A number in plain decimal form, the shortest that reads back the same: 5, 2.5, -0.1,
// 1000000000000000000000.
std::string plain_number(double value);

}  // namespace corvane::automations::actions

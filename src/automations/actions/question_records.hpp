#pragma once
// What the question actions decide without side effects: the question an "ask",
// "ask_text" or "ask_number" action asks, and the outcome of its answer.
#include <string>

#include "automations/outcome.hpp"
#include "automations/questions.hpp"
#include "automations/records.hpp"

namespace corvane::automations::actions {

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

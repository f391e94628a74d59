#pragma once
// The actions that ask the person at this computer: "ask" (up to three buttons),
// "ask_text" and "ask_number". The answer becomes the action's output values.
#include <string>
#include <vector>

#include "automations/actions/question_records.hpp"
#include "automations/actions/runner.hpp"
#include "automations/questions.hpp"

namespace corvane::automations::actions {

runtime::Task<Outcome> ask_question(Job job);

}  // namespace corvane::automations::actions

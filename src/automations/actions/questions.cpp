#include "automations/actions/questions.hpp"

namespace corvane::automations::actions {

runtime::Task<Outcome> ask_question(Job job) {
    Question question = question_of(job.incoming);
    Question asked = question;
    Answer answer = co_await ask(job.state(), job.incoming, std::move(asked));
    co_return answer_outcome(question, answer);
}

}  // namespace corvane::automations::actions

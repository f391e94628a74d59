/*
 * Builds a button that runs a local operation and then closes its notification.
 */
#include "notify/action.hpp"

namespace corvane::notify {

Action Action::local(std::string label, LocalOperation op) {
    Action a;
    a.label = std::move(label);
    a.operation = std::move(op);
    a.clear = true;
    return a;
}

}  // namespace corvane::notify

/*
 * Builds AppState around the loaded Config and shows the receiver's unset or empty status word as
 * "off".
 */
#include "core/app_state.hpp"

namespace corvane {

AppState::AppState(Config loaded) : config(std::move(loaded)) {}

std::string Receiver::status() const {
    const char* word = status_word.copy();
    return (word == nullptr || *word == '\0') ? "off" : word;
}

void Receiver::set_status(const char* word) { status_word.set(word); }

}  // namespace corvane

#include "core/app_state.hpp"

namespace corvane {

AppState::AppState(Config loaded) { config.value = std::move(loaded); }

std::string Receiver::status() const {
    std::lock_guard lock(status_word.mutex);
    const char* word = status_word.value;
    return (word == nullptr || *word == '\0') ? "off" : word;
}

void Receiver::set_status(const char* word) {
    std::lock_guard lock(status_word.mutex);
    status_word.value = word;
}

}  // namespace corvane

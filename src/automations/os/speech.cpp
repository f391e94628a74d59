/*
 * Speaks a text aloud by running the first installed speech program (spd-say, else espeak-ng, else
 * espeak) and waiting for it to end within speech_limit.
 */
#include "automations/os/effectors.hpp"

namespace corvane::automations::os {

Status speak(std::string_view text, std::string_view language) {
    desktop::Command command;
    if (has("spd-say")) {
        command.argv = {"spd-say"};
        if (!language.empty()) command.argv.insert(command.argv.end(), {"-l", std::string(language)});
        // -w makes spd-say wait until the text is spoken. "--" ends the options, so a text
        // starting with '-' is spoken rather than read as a flag.
        command.argv.insert(command.argv.end(), {"-w", "--", std::string(text)});
    } else if (has("espeak-ng") || has("espeak")) {
        command.argv = {has("espeak-ng") ? "espeak-ng" : "espeak"};
        if (!language.empty()) command.argv.insert(command.argv.end(), {"-v", std::string(language)});
        command.argv.insert(command.argv.end(), {"--", std::string(text)});
    } else {
        return error("No speech engine installed (install speech-dispatcher or espeak-ng)");
    }
    // The engine's exit status says nothing we report: it spoke or it did not.
    auto ended = desktop::wait_child(command, speech_limit);
    if (!ended) return error(ended.error());
    return {};
}

}  // namespace corvane::automations::os

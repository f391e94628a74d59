// Messages from the page: a message that reads has a command name and object arguments,
// and its replies are JSON.
#include "platform/shell/bridge.hpp"
#include "check.hpp"
#include "platform/json/json.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto message = shell::decode_message(fuzz::text(data, size));
    if (!message) {
        fuzz::check(bool(json::parse(shell::error_reply(message.error()))), "an error reply is JSON");
        return 0;
    }
    fuzz::check(message->args.is_object(), "arguments are an object");
    fuzz::check(bool(json::parse(shell::value_reply(message->args))), "a value reply is JSON");
    fuzz::check(bool(json::parse(shell::error_reply(shell::not_found_error(message->command)))),
                "a not-found reply is JSON");
    return 0;
}

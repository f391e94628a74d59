// The strict JSON reader: whatever it accepts, nlohmann's own parser reads the same, and
// both writers give text that reads back to the same value.
#include <nlohmann/json.hpp>

#include "check.hpp"
#include "platform/json/json.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    auto strict = json::parse(input);
    if (!strict) return 0;
    const auto loose = json::Json::parse(input, nullptr, false);
    fuzz::check(!loose.is_discarded() && loose == *strict, "nlohmann reads what the strict reader accepts the same");
    for (const std::string& written : {json::compact(*strict), json::pretty(*strict)}) {
        auto again = json::parse(written);
        fuzz::check(again && *again == *strict, "written JSON reads back to the same value");
    }
    (void)json::kind(*strict);
    (void)json::read<bool>(*strict);
    (void)json::read<std::int64_t>(*strict);
    (void)json::read<std::uint64_t>(*strict);
    (void)json::read<double>(*strict);
    (void)json::read<std::string>(*strict);
    (void)json::read<std::vector<std::string>>(*strict);
    return 0;
}

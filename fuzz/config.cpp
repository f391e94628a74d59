// The configuration file: a text that loads gives a configuration that saves and
// reloads to the same values, and saving that again gives the same text.
#include "config/config.hpp"
#include "check.hpp"
#include "platform/json/json.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = json::parse(fuzz::text(data, size));
    if (!parsed) return 0;
    auto loaded = config::from_json(*parsed);
    if (!loaded) return 0;
    const std::string saved = config::to_text(*loaded);
    auto reparsed = json::parse(saved);
    fuzz::check(bool(reparsed), "a saved configuration is JSON");
    auto reloaded = config::from_json(*reparsed);
    fuzz::check(reloaded && *reloaded == *loaded, "a saved configuration reloads to the same values");
    fuzz::check(config::to_text(*reloaded) == saved, "saving a reloaded configuration gives the same text");
    return 0;
}

// The automations' desktop entries: a desktop-entry file's name and exec line, the
// program key of that line, and the comparison key of app names.
#include "automations/os/app_records.hpp"
#include "check.hpp"
#include "platform/text/text.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    if (auto entry = automations::os::parse_desktop_entry(input)) {
        fuzz::check(!entry->name.empty(), "a shown application has a name");
        (void)automations::os::exec_key(entry->exec);
    }
    (void)automations::os::exec_key(input);

    const std::string key = automations::os::norm(input);
    // Not idempotent: "İ" lower-cases to "i" and a combining dot, which the key keeps.
    fuzz::check(key.find_first_of(" \t\n.-_/") == std::string::npos, "a name key holds no blanks or punctuation");
    if (text::is_utf8(input)) fuzz::check(text::is_utf8(key), "a name key of valid text is valid text");

    const std::vector<automations::os::InstalledApp> apps = {{"Files", "nautilus", "org.gnome.Nautilus", "/x"},
                                                             {"GIMP 2.10", "gimp", "gimp", "/y"}};
    if (auto found = automations::os::find_app(apps, input)) fuzz::check(!key.empty(), "an empty key finds nothing");
    return 0;
}

// The desktop watcher's view of processes: /proc stat and cmdline files, the names and
// match keys made from them, and KWin's report of the focused window's process.
#include <string>

#include "automations/os/active_window_records.hpp"
#include "automations/watch/app_records.hpp"
#include "check.hpp"
#include "platform/desktop/processes.hpp"
#include "platform/text/text.hpp"

using namespace corvane;

namespace {

void stat_file(std::string_view input) {
    auto stat = desktop::parse_stat(input);
    if (!stat) return;
    fuzz::check(text::is_utf8(stat->comm), "a process name is valid text");
    fuzz::check(stat->comm.size() <= input.size() * 3, "a process name comes from the file");
}

void cmdline_file(std::string_view input) {
    const auto args = desktop::split_cmdline(input);
    std::size_t nuls = 0;
    for (char c : input) nuls += c == '\0' ? 1 : 0;
    const bool ends_with_nul = !input.empty() && input.back() == '\0';
    fuzz::check(input.empty() ? args.empty() : args.size() == nuls + (ends_with_nul ? 0 : 1),
                "one argument per NUL-ended piece");
    for (const auto& arg : args) fuzz::check(text::is_utf8(arg), "an argument is valid text");

    // The input split in two names a process: kernel name, then executable path.
    const auto [comm, exe] = fuzz::split(input);
    desktop::RunningProcess process;
    process.name = desktop::process_name(text::utf8_lossy(comm), text::utf8_lossy(exe));
    process.exe = text::utf8_lossy(exe);
    process.args = args;
    for (const auto& key : automations::watch::keys(process)) fuzz::check(!key.empty(), "a match key is not empty");
    (void)automations::watch::display_name(process);
}

void kwin_report(std::string_view input) {
    auto pid = automations::os::parse_report(input);
    if (!pid) return;
    fuzz::check(automations::os::parse_report(std::to_string(*pid)) == pid, "a process id reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    stat_file(input);
    cmdline_file(input);
    kwin_report(input);
    return 0;
}

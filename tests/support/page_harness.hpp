#pragma once
// The real page in real web views under Xvfb, through the real bridge and window-event
// handler, for the page tests and the screenshot tool. One harness per process (GTK
// starts once): a display, a private session bus with a fake desktop portal (the colour
// preference), a temporary HOME, the program's context and command table.
//
// With `accessibility` the harness also starts an accessibility bus on its session bus
// and turns GTK's accessibility bridge on (whatever NO_AT_BRIDGE says), so the windows'
// accessibility trees can be read through AT-SPI from another process.
//
// Commands answer from `held` first (never answered while the harness lives), then from
// `errors` (a failure with that text), then from the script, then from the program's
// command table, then from `fallback` (replies for commands the table does not hold). Every call and every
// close request is recorded. Each window the harness opens watches its page for content
// security policy violations.
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "app/commands.hpp"
#include "platform/shell/shell.hpp"
#include "support/fake_portal.hpp"
#include "support/process.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"

namespace corvane::test {

struct PageCall {
    std::string window;
    std::string command;
    nlohmann::json args;
};

class PageHarness {
public:
    // `color_scheme`: the portal's value at start (1 dark, 2 light).
    explicit PageHarness(std::uint32_t color_scheme = 1, bool accessibility = false);

    app::Services services;
    std::set<std::string> held;
    std::map<std::string, std::string> errors;
    std::map<std::string, nlohmann::ordered_json> script;
    std::map<std::string, nlohmann::ordered_json> fallback;
    std::vector<PageCall> calls;
    std::vector<std::string> close_requests;  // window labels

    std::vector<std::string> commands() const;
    // Sets the desktop's preference through the portal and waits until the page in
    // `label` shows it.
    bool set_color_scheme(std::uint32_t value, const std::string& label);

    // Opens a window of the main window's settings at a page address and waits for it
    // to load with the violation watch in place.
    shell::Window open(const std::string& label, const std::string& address, int width = 420, int height = 560);
    // Destroys the windows opened so far.
    void close_all();

    std::shared_ptr<const shell::Context> context;

private:
    std::unique_ptr<Xvfb> xvfb_;
    std::unique_ptr<SessionBus> bus_;
    std::unique_ptr<Child> accessibility_bus_;
    std::unique_ptr<FakePortal> portal_;
    TempHome home_;
    std::vector<std::string> opened_;
    std::vector<shell::Responder> unanswered_;

    void start_accessibility_bus();

public:
    const TempHome& home() const { return home_; }
    // Ends the display before the process does (GTK cannot be shut down).
    void end_display();
};

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));
// Lets the main loop run for a while (for settling a picture, never to prove an absence).
void pump_for(std::chrono::milliseconds time);

// Runs `body` as an async function in the page of `label` and returns its result as text.
std::string run_js(const std::string& label, const std::string& body);
std::string page_text(const std::string& label);
bool page_shows(const std::string& label, const std::string& text);
// The violations the page reported so far, as a JSON array of texts.
std::string violations(const std::string& label);
// Writes the whole page of `label` as a PNG.
bool snapshot(const std::string& label, const std::string& path);

}  // namespace corvane::test

#pragma once
// The application shell: GTK's main loop on the main thread, the program's windows with
// their web views, the page bridge and the tray. Everything that touches GTK runs on
// the main thread; other threads hand work over with post_main.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/dialogs.hpp"
#include "platform/shell/window.hpp"

namespace corvane::shell {

// Who the program is.
struct Identity {
    std::string product_name;  // also the main window's title
    std::string version;
    std::string identifier;
    std::string description;
    std::string package_name;
};

// The pickers the features open. Each blocks its calling thread until the user is done
// (never call one on the main thread): the chosen entries (none when cancelled), or the
// chosen folder (none when cancelled). dialogs::local_path turns an entry into a path.
struct Pickers {
    std::function<Result<std::vector<dialogs::Entry>>(std::string title)> files = dialogs::pick_files;
    std::function<Result<std::optional<dialogs::Entry>>(std::string title)> folder = dialogs::pick_folder;
};

// Everything the shell needs to know about the program, fixed before the loop starts.
struct Context {
    Identity identity;
    // Windows created at start, before the setup step.
    std::vector<WindowSettings> windows;
    // Label patterns of the windows whose pages may use the shell's own page-side
    // commands; a trailing "*" matches any rest.
    std::vector<std::string> page_command_windows;
    // The page's files by path ("/index.html").
    std::function<std::optional<assets::Bytes>(std::string_view)> assets;
    // The default window icon, a PNG; empty for none.
    assets::Bytes window_icon;
    // The native file and folder pickers; tests put stand-ins of their own here.
    Pickers pickers;
};

// A handle to the running shell, handed to the setup step and kept by the features.
class App {
public:
    App() = default;
    explicit App(std::shared_ptr<const Context> context) : context_(std::move(context)) {}

    const Context& context() const { return *context_; }
    // The context's pickers (the native ones for an App without a context).
    const Pickers& pickers() const;
    // Ends the main loop; run() then returns `status`.
    void exit(int status) const;

private:
    std::shared_ptr<const Context> context_;
};

struct Hooks {
    InvokeHandler invoke;
    std::function<Status(App)> setup;
    WindowEventHandler on_window_event;
};

// Starts GTK and the page machinery on the calling thread, which becomes the main
// thread. Fails when no display can be opened. Called once per process.
Result<App> start(std::shared_ptr<const Context> context);

// start(), then the context's windows, then the setup step, then the main loop until
// exit() is called. Returns the exit status. A failing setup step is written to standard
// error as "Failed to setup app: {}" and ends with status 101.
int run(std::shared_ptr<const Context> context, Hooks hooks);

// Runs `job` on the main thread, later, in the order posted. Callable from any thread;
// never waits. An exception from the job is written to standard error.
void post_main(std::function<void()> job);

// True on the thread that called start() (or bind_main_thread()).
bool on_main_thread();

// Makes the calling thread the main thread without starting GTK: for code that only
// drives GLib's default main context (tests of the command table).
void bind_main_thread();

}  // namespace corvane::shell

// Code the parsers' files reference but no fuzz target runs: the network, files, desktop
// tools, the windows and the page. Each stub aborts, so a target that reaches one fails
// loudly; nothing of GTK, WebKit or libcurl is linked.
#include <cstdio>
#include <cstdlib>

#include "notify/private_files.hpp"
#include "notify/service.hpp"
#include "platform/desktop/tools.hpp"
#include "platform/desktop/x11_session.hpp"
#include "platform/fs/files.hpp"
#include "platform/log.hpp"
#include "platform/net/http.hpp"
#include "platform/shell/internal.hpp"
#include "platform/shell/scheme.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/window.hpp"
#include "platform/wallclock.hpp"

namespace {
// Being [[noreturn]] lets every stub below end in this call with no return statement, even where
// it returns a Result, a Task or a pointer. std::abort raises SIGABRT, which libFuzzer reports as
// a crash and saves the input.
[[noreturn]] void unreachable(const char* what) {
    // Printed before aborting, so the crash log names the stub that was reached.
    std::fprintf(stderr, "fuzz stub reached: %s\n", what);
    std::abort();
}
}  // namespace

namespace corvane {

// Without co_await or co_return this is not a coroutine, only a function returning a Task, and it
// never returns.
runtime::Task<net::Outcome> net::fetch(net::Request) { unreachable("net::fetch"); }

Result<std::string> fs::read_file(const std::filesystem::path&) { unreachable("fs::read_file"); }
Status fs::create_folders(const std::filesystem::path&, mode_t) { unreachable("fs::create_folders"); }
Status fs::write_atomic(const std::filesystem::path&, std::string_view, mode_t) { unreachable("fs::write_atomic"); }
Result<std::size_t> fs::read_at(int, char*, std::size_t, std::uint64_t) { unreachable("fs::read_at"); }
void fs::Fd::reset() { unreachable("fs::Fd::reset"); }

// The runtime's pool and wake-ups: a parser that tried to block or wait would stop here.
void runtime::submit_blocking(std::function<void()>) { unreachable("runtime::submit_blocking"); }
runtime::Task<void> runtime::Wake::wait() { unreachable("runtime::Wake::wait"); }
void runtime::Wake::fire() { unreachable("runtime::Wake::fire"); }

// Desktop tools: a target that reached one of these would be running outside programs.
bool desktop::has(std::string_view) { unreachable("desktop::has"); }
Result<desktop::Exit> desktop::wait_child(const desktop::Command&, std::chrono::milliseconds,
                                          std::chrono::milliseconds) {
    unreachable("desktop::wait_child");
}

// Logging aborts too, so a parser path that writes a log line fails its target just as a network
// call would.
void log::line(log::Level, std::string_view, std::string_view) { unreachable("log::line"); }
bool log::shown(log::Level) { unreachable("log::shown"); }

// The notification queue and private files: reaching these would mean showing a notification or
// writing a file.
void notify::queue(notify::Cmd) { unreachable("notify::queue"); }
Result<std::filesystem::path> notify::pictures_folder() { unreachable("notify::pictures_folder"); }
Result<std::filesystem::path> notify::write_private_file(std::string_view, std::string_view) {
    unreachable("notify::write_private_file");
}

// The shell's window and thread helpers, which only work with a running main loop.
void shell::post_main(std::function<void()>) { unreachable("shell::post_main"); }
bool shell::on_main_thread() { unreachable("shell::on_main_thread"); }
bool shell::is_own_page(std::string_view) { unreachable("shell::is_own_page"); }
std::optional<shell::Window> shell::find_window(std::string_view) { unreachable("shell::find_window"); }
Status shell::Window::hide() const { unreachable("shell::Window::hide"); }
Status shell::Window::close() const { unreachable("shell::Window::close"); }
// Only the WebKitWebView type is needed here; its pointer is never produced.
WebKitWebView* shell::detail::web_view_of(std::string_view) { unreachable("shell::detail::web_view_of"); }
bool shell::detail::may_use_shell_commands(std::string_view) { unreachable("shell::detail::may_use_shell_commands"); }

}  // namespace corvane

// WebKit and JavaScriptCore, as the page bridge calls them.
extern "C" {
// Defining these with their C names satisfies the linker for the page bridge's calls, so neither
// library is linked. Each stub aborts with just the library's name.
void webkit_script_message_reply_unref(WebKitScriptMessageReply*) { unreachable("WebKit"); }
WebKitScriptMessageReply* webkit_script_message_reply_ref(WebKitScriptMessageReply*) { unreachable("WebKit"); }
void webkit_script_message_reply_return_value(WebKitScriptMessageReply*, JSCValue*) { unreachable("WebKit"); }
const gchar* webkit_web_view_get_uri(WebKitWebView*) { unreachable("WebKit"); }
gboolean webkit_user_content_manager_register_script_message_handler_with_reply(WebKitUserContentManager*, const char*,
                                                                                const char*) {
    unreachable("WebKit");
}
// JavaScriptCore calls made by the page bridge, stubbed the same way.
char* jsc_value_to_string(JSCValue*) { unreachable("JavaScriptCore"); }
JSCValue* jsc_value_new_string(JSCContext*, const char*) { unreachable("JavaScriptCore"); }
gboolean jsc_value_is_string(JSCValue*) { unreachable("JavaScriptCore"); }
JSCContext* jsc_value_get_context(JSCValue*) { unreachable("JavaScriptCore"); }
GType jsc_context_get_type(void) { unreachable("JavaScriptCore"); }
}

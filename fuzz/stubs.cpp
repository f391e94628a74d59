// Code the parsers' files reference but no fuzz target runs: the network, files, desktop
// tools, the windows and the page, the answers to questions. Each stub aborts, so a target that
// reaches one fails loudly; nothing of GTK, WebKit or libcurl is linked.
#include <cstdio>
#include <cstdlib>

#include "automations/actions/execute.hpp"
#include "automations/actions/runner.hpp"
#include "automations/automations.hpp"
#include "automations/capabilities.hpp"
#include "automations/events.hpp"
#include "automations/log.hpp"
#include "automations/os/bus.hpp"
#include "automations/os/effectors.hpp"
#include "automations/os/probes.hpp"
#include "automations/questions.hpp"
#include "notify/clipboard.hpp"
#include "notify/private_files.hpp"
#include "notify/routes.hpp"
#include "notify/service.hpp"
#include "platform/desktop/opener.hpp"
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
#include "send/download.hpp"
#include "send/jobs.hpp"
#include "service/client.hpp"
#include "send/ring.hpp"
#include "send/send.hpp"
#include "send/tray.hpp"

namespace {
[[noreturn]] void unreachable(const char* what) {
    std::fprintf(stderr, "fuzz stub reached: %s\n", what);
    std::abort();
}
}  // namespace

namespace corvane {

runtime::Task<net::Outcome> net::fetch(net::Request) { unreachable("net::fetch"); }
std::optional<std::string> net::Response::header(std::string_view) const { unreachable("net::Response::header"); }

Result<std::string> fs::read_file(const std::filesystem::path&) { unreachable("fs::read_file"); }
Status fs::create_folders(const std::filesystem::path&, mode_t) { unreachable("fs::create_folders"); }
Status fs::write_atomic(const std::filesystem::path&, std::string_view, mode_t) { unreachable("fs::write_atomic"); }
Result<std::size_t> fs::read_at(int, char*, std::size_t, std::uint64_t) { unreachable("fs::read_at"); }
void fs::Fd::reset() { unreachable("fs::Fd::reset"); }
Result<fs::Moved> fs::move_no_replace(const std::filesystem::path&, const std::filesystem::path&) {
    unreachable("fs::move_no_replace");
}

void runtime::spawn(std::string, Task<void>) { unreachable("runtime::spawn"); }
void runtime::submit_blocking(std::function<void()>) { unreachable("runtime::submit_blocking"); }
runtime::Task<void> runtime::sleep(Clock::duration) { unreachable("runtime::sleep"); }
runtime::Task<void> runtime::Wake::wait() { unreachable("runtime::Wake::wait"); }
void runtime::Wake::fire() { unreachable("runtime::Wake::fire"); }

bool desktop::has(std::string_view) { unreachable("desktop::has"); }
Result<desktop::Exit> desktop::wait_child(const desktop::Command&, std::chrono::milliseconds,
                                          std::chrono::milliseconds) {
    unreachable("desktop::wait_child");
}

void log::line(log::Level, std::string_view, std::string_view) { unreachable("log::line"); }
bool log::shown(log::Level) { unreachable("log::shown"); }

void automations::answer(AppState&, std::int64_t, automations::Answer) { unreachable("automations::answer"); }
// The clock the actions read their deadlines from: the real one.
std::int64_t automations::now() { return wallclock::unix_seconds(); }
runtime::Task<automations::Answer> automations::ask(std::shared_ptr<AppState>, const automations::Incoming&,
                                                    automations::Question) {
    unreachable("automations::ask");
}
std::string automations::ask_key(std::int64_t) { unreachable("automations::ask_key"); }
std::optional<runtime::OneShotSender<automations::Answer>> automations::take_channel_locked(Inner&, std::int64_t) {
    unreachable("automations::take_channel_locked");
}
void automations::add_log(AppState&, automations::LogEntry) { unreachable("automations::add_log"); }
nlohmann::json automations::capabilities(AppState&, const Config&) { unreachable("automations::capabilities"); }
void automations::report(AppState&, std::string_view, nlohmann::json, bool) { unreachable("automations::report"); }
runtime::Task<automations::Outcome> automations::actions::run(std::shared_ptr<automations::Engine>,
                                                              const automations::Incoming&) {
    unreachable("automations::actions::run");
}
automations::Outcome automations::actions::unknown_kind(std::string_view) {
    unreachable("automations::actions::unknown_kind");
}
Result<automations::actions::Ran> automations::actions::execute(const std::string&, std::chrono::seconds,
                                                                const automations::actions::ExecuteTimes&) {
    unreachable("automations::actions::execute");
}
Result<automations::os::Connection> automations::os::session_bus() { unreachable("automations::os::session_bus"); }
std::optional<automations::os::Volume> automations::os::volume() { unreachable("automations::os::volume"); }
Status automations::os::set_volume(std::optional<std::uint8_t>, std::optional<bool>) {
    unreachable("automations::os::set_volume");
}
Status automations::os::lock_screen() { unreachable("automations::os::lock_screen"); }
Status automations::os::speak(std::string_view, std::string_view) { unreachable("automations::os::speak"); }
Result<std::string> automations::os::media(std::string_view) { unreachable("automations::os::media"); }
std::optional<automations::os::Battery> automations::os::battery(const std::filesystem::path&) {
    unreachable("automations::os::battery");
}

std::optional<std::uint32_t> desktop::x11_active_pid() { unreachable("desktop::x11_active_pid"); }
Status desktop::open(std::string_view) { unreachable("desktop::open"); }

void notify::queue(notify::Cmd) { unreachable("notify::queue"); }
Status notify::copy_text(std::string_view) { unreachable("notify::copy_text"); }
Result<std::string> notify::read_clipboard() { unreachable("notify::read_clipboard"); }
Result<std::filesystem::path> notify::pictures_folder() { unreachable("notify::pictures_folder"); }
Result<std::filesystem::path> notify::write_private_file(std::string_view, std::string_view) {
    unreachable("notify::write_private_file");
}
notify::Routes notify::routes() { unreachable("notify::routes"); }

net::Request service::Client::request(std::string, std::string) const { unreachable("service::Client::request"); }
const service::Client& service::client() { unreachable("service::client"); }
std::string service::url(const Config&, std::string_view) { unreachable("service::url"); }
runtime::Task<Result<net::Response>> service::authed(AppState&, service::BuildRequest) { unreachable("service::authed"); }
std::string service::error_of(const net::Response&) { unreachable("service::error_of"); }
void send::tray::refresh() { unreachable("send::tray::refresh"); }
std::optional<send::Context> send::context() { unreachable("send::context"); }
void send::ring_here(const std::string&) { unreachable("send::ring_here"); }
bool send::ring::stop() { unreachable("send::ring::stop"); }
std::uint64_t send::job_start(AppState&, std::string, std::string, std::uint64_t) { unreachable("send::job_start"); }
void send::job_end(AppState&, std::uint64_t, send::JobResult) { unreachable("send::job_end"); }
runtime::Task<send::Fetched> send::fetch_to(AppState&, std::string, std::filesystem::path, std::optional<std::uint64_t>,
                                            std::uint64_t, send::DownloadTimes) {
    unreachable("send::fetch_to");
}

void shell::post_main(std::function<void()>) { unreachable("shell::post_main"); }
bool shell::on_main_thread() { unreachable("shell::on_main_thread"); }
bool shell::is_own_page(std::string_view) { unreachable("shell::is_own_page"); }
std::optional<shell::Window> shell::find_window(std::string_view) { unreachable("shell::find_window"); }
Status shell::Window::hide() const { unreachable("shell::Window::hide"); }
Status shell::Window::close() const { unreachable("shell::Window::close"); }
WebKitWebView* shell::detail::web_view_of(std::string_view) { unreachable("shell::detail::web_view_of"); }
bool shell::detail::may_use_shell_commands(std::string_view) { unreachable("shell::detail::may_use_shell_commands"); }

}  // namespace corvane

// WebKit and JavaScriptCore, as the page bridge calls them.
extern "C" {
void webkit_script_message_reply_unref(WebKitScriptMessageReply*) { unreachable("WebKit"); }
WebKitScriptMessageReply* webkit_script_message_reply_ref(WebKitScriptMessageReply*) { unreachable("WebKit"); }
void webkit_script_message_reply_return_value(WebKitScriptMessageReply*, JSCValue*) { unreachable("WebKit"); }
const gchar* webkit_web_view_get_uri(WebKitWebView*) { unreachable("WebKit"); }
gboolean webkit_user_content_manager_register_script_message_handler_with_reply(WebKitUserContentManager*, const char*,
                                                                                const char*) {
    unreachable("WebKit");
}
char* jsc_value_to_string(JSCValue*) { unreachable("JavaScriptCore"); }
JSCValue* jsc_value_new_string(JSCContext*, const char*) { unreachable("JavaScriptCore"); }
gboolean jsc_value_is_string(JSCValue*) { unreachable("JavaScriptCore"); }
JSCContext* jsc_value_get_context(JSCValue*) { unreachable("JavaScriptCore"); }
GType jsc_context_get_type(void) { unreachable("JavaScriptCore"); }
}

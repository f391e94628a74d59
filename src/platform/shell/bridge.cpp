/*
 * Connects a web view's script messages to program commands. connect_bridge registers the
 * "corvane" handler and binds on_message to the window's label. on_message wraps WebKit's reply in
 * a shared PageReply, decodes the message, and requires that the view currently shows an own page
 * before calling dispatch. dispatch runs the built-in close command or the installed invoke
 * handler, turning exceptions into error answers. Responder copies share one State, so only the
 * first resolve or reject is sent, and the last copy to go answers a call left unanswered.
 */
#include "platform/shell/bridge.hpp"

#include <atomic>

#include "platform/desktop/glib.hpp"
#include "platform/json/json.hpp"
#include "platform/log.hpp"
#include "platform/shell/internal.hpp"
#include "platform/shell/scheme.hpp"

namespace corvane::shell {
namespace {

constexpr std::string_view kHandlerName = "corvane";
constexpr std::string_view kCloseWindow = "shell:close_window";

// Set by set_invoke_handler; while empty, every command except close is answered as not found.
InvokeHandler invoke_handler;

// WebKit's reply handle and the script context its value is made in; both are
// released on the main thread.
class PageReply {
public:
    // Takes its own references to both, since the reply may be sent after the signal handler has
    // returned.
    PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;
    ~PageReply() {
        // Copies the raw pointers, so the release can run later on the main thread after this
        // object is gone.
        auto release = [reply = reply_, context = context_] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (on_main_thread()) release();
        else post_main(release);
    }

    void send(const std::string& text) {
        const desktop::Object<JSCValue> value(jsc_value_new_string(context_, text.c_str()));
        webkit_script_message_reply_return_value(reply_, value.get());
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

void close_calling_window(const Call& call) {
    if (!detail::may_use_shell_commands(call.window)) {
        call.responder.reject(not_allowed_error(call.command));
        return;
    }
    call.responder.resolve(nullptr);
    // After the reply: the close may take the calling page down.
    post_main([label = call.window] {
        // Looks the window up again by label, since it may already be gone when this task runs.
        if (auto window = find_window(label)) (void)window->close();
    });
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    const std::string label = static_cast<const char*>(data);
    // Every path below answers through this Responder and returns TRUE; the shared PageReply keeps
    // the reply alive for answers sent later from other threads.
    auto page = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
    Responder responder([page](const std::string& text) { page->send(text); });

    if (!jsc_value_is_string(value)) {
        responder.reject("the page sent a call the program cannot read");
        return TRUE;
    }
    const desktop::String raw(jsc_value_to_string(value));
    auto message = decode_message(raw ? raw.get() : "");
    if (!message) {
        responder.reject(message.error());
        return TRUE;
    }
    // Only the program's own pages, in the program's own windows, may call commands.
    WebKitWebView* view = detail::web_view_of(label);
    // The URI is read at message time, so a view that has navigated away from the program's pages,
    // or a label that no longer names a view, is refused.
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    if (!uri || !is_own_page(uri)) {
        responder.reject(not_allowed_error(message->command));
        return TRUE;
    }
    dispatch(Call{std::move(message->command), std::move(message->args), label, responder});
    return TRUE;
}

}  // namespace

struct Responder::State {
    std::atomic<bool> answered{false};
    Send send;

    // Sends directly on the main thread; otherwise it copies the send function and the text into
    // the posted task, so delivery does not depend on this State still existing.
    void deliver(std::string text) {
        if (on_main_thread()) {
            send(text);
        } else {
            post_main([send = send, text = std::move(text)] { send(text); });
        }
    }

    ~State() {
        // Runs when the last Responder copy is destroyed, so no other copy can answer
        // concurrently.
        if (!answered.load()) deliver(error_reply("the command ended without an answer"));
    }
};

Responder::Responder(Send send) : state_(std::make_shared<State>()) { state_->send = std::move(send); }

void Responder::resolve(const nlohmann::ordered_json& value) const {
    // exchange lets exactly one caller win, even across threads; later resolves or rejects do
    // nothing.
    if (state_->answered.exchange(true)) return;
    state_->deliver(value_reply(value));
}

void Responder::reject(std::string_view error) const {
    if (state_->answered.exchange(true)) return;
    state_->deliver(error_reply(error));
}

bool Responder::answered() const { return state_->answered.load(); }

std::string value_reply(const nlohmann::ordered_json& value) {
    return json::compact(nlohmann::ordered_json{{"ok", value}});
}

std::string error_reply(std::string_view error) { return json::compact(nlohmann::ordered_json{{"error", error}}); }

std::string not_found_error(std::string_view command) { return fmt::format("command {} not found", command); }

std::string not_allowed_error(std::string_view command) {
    return fmt::format("command {} not allowed: the calling page is not the program's own", command);
}

Result<Message> decode_message(std::string_view text) {
    auto read = json::parse(text);
    if (!read || !read->is_object()) return error("the page sent a call the program cannot read");
    json::Json& parsed = *read;
    auto cmd = parsed.find("cmd");
    if (cmd == parsed.end() || !cmd->is_string()) return error("the page sent a call without a command name");
    Message message{cmd->get<std::string>(), json::Json::object()};
    // A missing or null args keeps the empty object; any other value that is not an object is
    // rejected with the command named.
    if (auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) {
        if (!args->is_object())
            return error(fmt::format("invalid arguments for command {}: expected an object", message.command));
        message.args = std::move(*args);
    }
    return message;
}

void set_invoke_handler(InvokeHandler handler) { invoke_handler = std::move(handler); }

void dispatch(Call call) {
    // Kept outside call, so errors can still be answered whatever the handler does with the call.
    Responder responder = call.responder;
    try {
        if (call.command == kCloseWindow) {
            close_calling_window(call);
            return;
        }
        // A handler that returns false has not taken the call, so the not-found answer is sent
        // here.
        if (!invoke_handler || !invoke_handler(call)) responder.reject(not_found_error(call.command));
    } catch (const std::exception& e) {
        log::error("shell", "command {} failed: {}", call.command, e.what());
        responder.reject(fmt::format("command {} failed unexpectedly", call.command));
    } catch (...) {
        log::error("shell", "command {} failed", call.command);
        responder.reject(fmt::format("command {} failed unexpectedly", call.command));
    }
}

namespace detail {

void connect_bridge(WebKitUserContentManager* manager, const std::string& label) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, std::string(kHandlerName).c_str(),
                                                                           nullptr);
    std::string signal = "script-message-with-reply-received::" + std::string(kHandlerName);
    // The label is duplicated for the closure and freed with g_free when the closure is destroyed.
    g_signal_connect_data(
        manager, signal.c_str(), G_CALLBACK(on_message), g_strdup(label.c_str()),
        [](gpointer data, GClosure*) { g_free(data); }, GConnectFlags(0));
}

}  // namespace detail
}  // namespace corvane::shell

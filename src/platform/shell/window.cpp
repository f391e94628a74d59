/*
 * Keeps a registry of the shell's windows by label, each Record tying a GTK toplevel to its WebKit
 * view and the address it first loaded. create_window builds both, attaches the page bridge and
 * the navigation, crash, close and destroy signals, then loads the address. Window handles hold
 * only a label and look the record up on each call through record_of, which finds nothing off the
 * main thread. Signal handlers get a copy of the label rather than the record, so after on_destroy
 * erases the record later signals and handles find nothing. Navigation follows decide_navigation,
 * with links for a new window or the browser handed to desktop::open.
 */
#include "platform/shell/window.hpp"

#include <map>
#include <memory>

#include "platform/desktop/glib.hpp"
#include "platform/desktop/opener.hpp"
#include "platform/log.hpp"
#include "platform/shell/internal.hpp"
#include "platform/shell/scheme.hpp"

namespace corvane::shell {
namespace detail {
void connect_bridge(WebKitUserContentManager* manager, const std::string& label);
}

namespace {

struct Record {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string initial_address;
};

// std::less<> lets find take a string_view without building a string; unique_ptr keeps each Record
// at a fixed address while the map changes.
std::map<std::string, std::unique_ptr<Record>, std::less<>> windows;
WindowEventHandler event_handler;

Record* record_of(std::string_view label) {
    // Off the main thread every lookup fails, so callers treat a wrong thread like an unknown
    // label; not_found tells the two apart in its message.
    if (!on_main_thread()) return nullptr;
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
}

Status not_found(std::string_view label) {
    if (!on_main_thread()) return error("window operations run on the main thread only");
    return error(fmt::format("window {} not found", label));
}

// The label is carried as signal data so that a late signal finds nothing rather than
// a freed record.
gchar* label_data(const std::string& label) { return g_strdup(label.c_str()); }
// Destroy notify of every label copy, run by GLib when its handler is disconnected.
void free_label(gpointer data, GClosure*) { g_free(data); }

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    const char* label = static_cast<const char*>(data);
    // With no handler, FALSE lets GTK's default close destroy the window.
    if (!event_handler) return FALSE;
    WindowEvent event{WindowEvent::Kind::close_requested};
    try {
        event_handler(Window(label), event);
    } catch (const std::exception& e) {
        log::error("shell", "window event handler failed: {}", e.what());
        // A handler that throws keeps the window open.
        event.prevent_close = true;
    }
    return event.prevent_close ? TRUE : FALSE;
}

void on_destroy(GtkWidget* widget, gpointer data) {
    std::string label = static_cast<const char*>(data);
    auto it = windows.find(label);
    // Erasing only when the recorded window is this widget stops a destroy from another widget
    // carrying the same label from removing a record it does not own.
    if (it == windows.end() || it->second->window != widget) return;
    // Erased before the handler runs, so inside it find_window already reports the window gone.
    windows.erase(it);
    if (event_handler) {
        WindowEvent event{WindowEvent::Kind::destroyed};
        try {
            event_handler(Window(label), event);
        } catch (const std::exception& e) {
            log::error("shell", "window event handler failed: {}", e.what());
        }
    }
}

void open_outside(const char* uri) {
    if (auto opened = desktop::open(uri); !opened) log::error("shell", "couldn't open {}: {}", uri, opened.error());
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    // Response decisions are left to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri) uri = "";
    // The record can be missing, e.g. off the main thread, and the verdict is then reached with an
    // empty initial address.
    Record* record = record_of(static_cast<const char*>(data));
    std::string_view initial = record ? std::string_view(record->initial_address) : std::string_view();

    Navigation verdict = decide_navigation(uri, initial);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Never a second web view: a link meant for a new window goes to the browser.
        webkit_policy_decision_ignore(decision);
        // Nothing opens for a refused link, for one of the page's own addresses, or without a user
        // gesture; the decision is ignored in every case.
        if (verdict != Navigation::refuse && !is_own_page(uri) && webkit_navigation_action_is_user_gesture(action))
            open_outside(uri);
        return TRUE;
    }
    switch (verdict) {
        case Navigation::allow:
            webkit_policy_decision_use(decision);
            break;
        case Navigation::open_in_browser:
            webkit_policy_decision_ignore(decision);
            if (webkit_navigation_action_is_user_gesture(action)) open_outside(uri);
            break;
        case Navigation::refuse:
            webkit_policy_decision_ignore(decision);
            break;
    }
    return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    log::warning("shell", "the page of window {} stopped ({}); reloading it", static_cast<const char*>(data),
                 reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ended");
    // Reloads the current address in a fresh web process, whatever the termination reason.
    webkit_web_view_reload(view);
}

}  // namespace

namespace detail {

WebKitWebView* web_view_of(std::string_view label) {
    Record* record = record_of(label);
    return record ? record->view : nullptr;
}

bool label_matches(std::string_view pattern, std::string_view label) {
    // Example: "main-*" matches "main" and "main-2", and "*" alone matches every label; without a
    // trailing "*" the label must be equal.
    if (!pattern.empty() && pattern.back() == '*') {
        pattern.remove_suffix(1);
        return label.starts_with(pattern);
    }
    return pattern == label;
}

bool may_use_shell_commands(std::string_view label) {
    const Context* ctx = context();
    // Before start, or after no context, no page may use the shell's commands.
    if (!ctx) return false;
    for (const auto& pattern : ctx->page_command_windows) {
        if (label_matches(pattern, label)) return true;
    }
    return false;
}

}  // namespace detail

Result<Window> create_window(const WindowSettings& settings) {
    if (!on_main_thread()) return error("windows are created on the main thread only");
    if (!detail::context()) return error("the shell has not started");
    if (windows.contains(settings.label))
        return error(fmt::format("a window labelled {} already exists", settings.label));

    auto record = std::make_unique<Record>();
    record->label = settings.label;
    record->initial_address = settings.address;

    const desktop::Object<WebKitUserContentManager> manager(webkit_user_content_manager_new());
    // The bridge is connected to the manager before the view exists, so it is in place before any
    // page loads.
    detail::connect_bridge(manager.get(), settings.label);
    record->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(manager.get()));
    WebKitSettings* web_settings = webkit_web_view_get_settings(record->view);
#ifdef CORVANE_DEBUG_BUILD
    webkit_settings_set_enable_developer_extras(web_settings, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(web_settings, TRUE);
#endif
    // With this, new windows come only through the NEW_WINDOW_ACTION branch of on_decide_policy,
    // which never makes a second view.
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
    // Each connection gets its own label copy, since each destroy notify frees the copy it was
    // given.
    g_signal_connect_data(record->view, "decide-policy", G_CALLBACK(on_decide_policy), label_data(settings.label),
                          free_label, GConnectFlags(0));
    g_signal_connect_data(record->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                          label_data(settings.label), free_label, GConnectFlags(0));

    record->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(record->window);
    gtk_window_set_title(window, settings.title.c_str());
    gtk_window_set_default_size(window, settings.width, settings.height);
    gtk_window_set_resizable(window, settings.resizable);
    if (settings.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (settings.always_on_top) gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_focus_on_map(window, settings.focused);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(record->view));
    g_signal_connect_data(window, "delete-event", G_CALLBACK(on_delete), label_data(settings.label), free_label,
                          GConnectFlags(0));
    g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroy), label_data(settings.label), free_label,
                          GConnectFlags(0));

    webkit_web_view_load_uri(record->view, settings.address.c_str());
    gtk_widget_show(GTK_WIDGET(record->view));
    // Kept before the unique_ptr moves into the map.
    GtkWidget* widget = record->window;
    windows.emplace(settings.label, std::move(record));
    if (settings.visible) {
        // present shows and raises the window; gtk_widget_show only maps it, focus then following
        // the focus-on-map setting made above.
        if (settings.focused) gtk_window_present(GTK_WINDOW(widget));
        else gtk_widget_show(widget);
    }
    return Window(settings.label);
}

std::optional<Window> find_window(std::string_view label) {
    if (!record_of(label)) return std::nullopt;
    return Window(std::string(label));
}

void set_window_event_handler(WindowEventHandler handler) { event_handler = std::move(handler); }

namespace {
template <class F>
Status act(const std::string& label, F&& what) {
    Record* record = record_of(label);
    if (!record) return not_found(label);
    what(*record);
    return {};
}
}  // namespace

Status Window::show() const {
    return act(label_, [](Record& r) { gtk_widget_show(r.window); });
}

Status Window::hide() const {
    return act(label_, [](Record& r) { gtk_widget_hide(r.window); });
}

Status Window::focus() const {
    return act(label_, [](Record& r) { gtk_window_present(GTK_WINDOW(r.window)); });
}

Status Window::close() const {
    // Goes through delete-event, so the event handler can keep the window open; destroy below
    // skips that and leads straight to on_destroy.
    return act(label_, [](Record& r) { gtk_window_close(GTK_WINDOW(r.window)); });
}

Status Window::destroy() const {
    return act(label_, [](Record& r) { gtk_widget_destroy(r.window); });
}

bool Window::visible() const {
    Record* record = record_of(label_);
    return record && gtk_widget_get_visible(record->window);
}

std::string Window::address() const {
    Record* record = record_of(label_);
    if (!record) return {};
    // The view's current address, which can differ from initial_address after navigation; empty
    // when the view has none.
    const char* uri = webkit_web_view_get_uri(record->view);
    return uri ? uri : "";
}

}  // namespace corvane::shell

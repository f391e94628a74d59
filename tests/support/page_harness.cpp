/*
 * Drives real app windows in a test: the helpers run the GLib main loop by hand until a WebKit
 * callback has fired, to evaluate page script, read text, list policy violations or save a
 * snapshot, all by window label. PageHarness brings up the display, session bus, optional
 * accessibility bus and fake portal, then the app's context and shell, and sends every shell
 * command through its own tables before the app's real handler. open installs the violation watch
 * on each window it makes; end_display tears the environment down in the reverse order.
 */
#include "support/page_harness.hpp"

#include <cairo.h>
#include <signal.h>

#include <gio/gio.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "app/context.hpp"
#include "app/window_events.hpp"
#include "platform/shell/internal.hpp"

namespace corvane::test {
namespace {

// Installed before any page script runs; user scripts are exempt from the policy.
constexpr const char* kViolationWatch = R"(
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__violations.push(`${e.effectiveDirective} ${e.blockedURI} ${e.sample || ''}`.trim());
  });
)";

// Filled by the completion callback in run_js; done is what pump_until waits on, and it is set
// only after value.
struct Script {
    bool done = false;
    std::string value;
};

}  // namespace

// done is checked before the deadline, so a result that arrives on the last pass still counts.
// Each pass dispatches at most one pending event without blocking and sleeps 2 ms when there was
// none, so waiting does not spin a core.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs the loop for the given time; the extra second keeps pump_until's own limit from ending it
// first.
void pump_for(std::chrono::milliseconds time) {
    auto until = std::chrono::steady_clock::now() + time;
    pump_until([&] { return std::chrono::steady_clock::now() > until; }, time + std::chrono::seconds(1));
}

// The body runs as a function body, so it must use return. The result comes back in JSC's string
// form, and a missing window or a failed script comes back as a bracketed message, which callers
// comparing strings must not mistake for a page value.
std::string run_js(const std::string& label, const std::string& body) {
    WebKitWebView* view = shell::detail::web_view_of(label);
    if (!view) return "<no such window>";
    Script script;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* v, GAsyncResult* r, gpointer d) {
            auto* s = static_cast<Script*>(d);
            GError* err = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v), r, &err);
            if (value) {
                gchar* text = jsc_value_to_string(value);
                s->value = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else {
                s->value = std::string("<script failed: ") + (err ? err->message : "?") + ">";
                if (err) g_error_free(err);
            }
            s->done = true;
        },
        &script);
    // The callback fires only from the main loop, so the loop is pumped here.
    pump_until([&] { return script.done; });
    return script.value;
}

std::string page_text(const std::string& label) {
    return run_js(label, "return document.body ? document.body.innerText : '';");
}

// Polls for up to 15 s, and each check runs a script that pumps the loop itself.
bool page_shows(const std::string& label, const std::string& text) {
    return pump_until([&] { return page_text(label).find(text) != std::string::npos; }, std::chrono::seconds(15));
}

// A window that open did not make has no watch and yields ["no watch"].
std::string violations(const std::string& label) {
    return run_js(label, "return JSON.stringify(window.__violations ?? ['no watch']);");
}

bool snapshot(const std::string& label, const std::string& path) {
    WebKitWebView* view = shell::detail::web_view_of(label);
    if (!view) return false;
    struct Shot {
        bool done = false;
        cairo_surface_t* surface = nullptr;
    } shot;
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* v, GAsyncResult* r, gpointer d) {
            auto* s = static_cast<Shot*>(d);
            // A failed snapshot leaves surface null, and its error is discarded.
            s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(v), r, nullptr);
            s->done = true;
        },
        &shot);
    pump_until([&] { return shot.done; });
    if (!shot.surface) return false;
    // False for a missing window, a failed snapshot or a failed PNG write; a surface that was
    // taken is freed either way.
    bool ok = cairo_surface_write_to_png(shot.surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(shot.surface);
    return ok;
}

PageHarness::PageHarness(std::uint32_t color_scheme, bool accessibility) {
    // The display, session bus and portal come before the shell, and start_accessibility_bus uses
    // bus_'s address, so the bus must already exist; the accessibility bus must be up before
    // shell::start.
    xvfb_ = std::make_unique<Xvfb>();
    bus_ = std::make_unique<SessionBus>();
    if (accessibility) start_accessibility_bus();
    portal_ = std::make_unique<FakePortal>(FakePortal::Options{.color_scheme = color_scheme});
    auto built = app::make_context();
    if (!built) throw std::runtime_error(built.error());
    context = std::make_shared<const shell::Context>(std::move(built.value()));
    auto app = shell::start(context);
    if (!app) throw std::runtime_error(app.error());
    services = {*app, std::make_shared<AppState>(Config{}), std::make_shared<Updates>(),
                std::make_shared<shell::Autostart>("Corvane Desktop", std::vector<std::string>{}), nullptr};
    // Every call is logged first. Then held commands are left unanswered, errors rejects, script
    // resolves, the app's own handler runs, and fallback answers only what the app did not take. A
    // command in both errors and script is rejected. Returning false leaves the call unhandled.
    shell::set_invoke_handler([this](shell::Call& call) {
        calls.push_back({call.window, call.command, call.args});
        if (held.contains(call.command)) {
            // The responder is kept so the test can answer it later.
            unanswered_.push_back(call.responder);
            return true;
        }
        if (auto it = errors.find(call.command); it != errors.end()) {
            call.responder.reject(it->second);
            return true;
        }
        if (auto it = script.find(call.command); it != script.end()) {
            call.responder.resolve(it->second);
            return true;
        }
        if (app::invoke_handler(services, call)) return true;
        if (auto it = fallback.find(call.command); it != fallback.end()) {
            call.responder.resolve(it->second);
            return true;
        }
        return false;
    });
    shell::set_window_event_handler([this](const shell::Window& window, shell::WindowEvent& event) {
        // Close requests are logged by label, and every event still goes on to the app.
        if (event.kind == shell::WindowEvent::Kind::close_requested) close_requests.push_back(window.label());
        app::on_window_event(*services.state, window, event);
    });
}

std::vector<std::string> PageHarness::commands() const {
    std::vector<std::string> out;
    // Command names in the order they arrived, duplicates kept.
    for (const auto& c : calls) out.push_back(c.command);
    return out;
}

bool PageHarness::set_color_scheme(std::uint32_t value, const std::string& label) {
    portal_->set_color_scheme(value);
    // A value of 2 counts as light and any other value as dark. The wait ends once the page's
    // media query agrees, and it returns false when pump_until gives up.
    const std::string wanted = value == 2 ? "light" : "dark";
    return pump_until([&] {
        return run_js(label, "return matchMedia('(prefers-color-scheme: light)').matches ? 'light' : 'dark';") ==
               wanted;
    });
}

shell::Window PageHarness::open(const std::string& label, const std::string& address, int width, int height) {
    // The context's first window is the template; only label, address and size change.
    shell::WindowSettings settings = context->windows.front();
    settings.label = label;
    settings.address = address;
    settings.width = width;
    settings.height = height;
    auto window = shell::create_window(settings);
    if (!window) throw std::runtime_error(window.error());
    opened_.push_back(label);
    // The first load has not reached the page yet (the main loop has not run): start it
    // again with the watch installed, so it runs before the page's own script.
    WebKitWebView* view = shell::detail::web_view_of(label);
    // Injected into the top frame only, at document start.
    WebKitUserScript* watch = webkit_user_script_new(kViolationWatch, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), watch);
    webkit_user_script_unref(watch);
    webkit_web_view_load_uri(view, address.c_str());
    // Waits until the load ends or the window is gone.
    pump_until([&] {
        WebKitWebView* v = shell::detail::web_view_of(label);
        return !v || !webkit_web_view_is_loading(v);
    });
    return *window;
}

void PageHarness::close_all() {
    for (const auto& label : opened_) {
        // Only windows made by open and still present are destroyed; the result of destroy is
        // ignored.
        if (auto window = shell::find_window(label)) (void)window->destroy();
    }
    opened_.clear();
}

void PageHarness::start_accessibility_bus() {
    // GTK asks the session bus for the accessibility bus once, when it starts: the
    // launcher must own its name by then.
    unsetenv("NO_AT_BRIDGE");
    // NO_AT_BRIDGE is cleared first so GTK does not skip the accessibility bridge.
    accessibility_bus_ =
        std::make_unique<Child>(spawn_child({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, false));
    GError* err = nullptr;
    // A connection of its own, used only to ask whether org.a11y.Bus has an owner, and released
    // afterwards.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        bus_->address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    if (!bus) {
        std::string message = err ? err->message : "?";
        if (err) g_error_free(err);
        throw std::runtime_error("cannot reach the session bus: " + message);
    }
    const bool owned = pump_until(
        [&] {
            // Each ask waits up to 5 s, a failed call counts as no owner, and pump_until repeats
            // the ask for up to 20 s.
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", "org.a11y.Bus"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                nullptr);
            gboolean has = FALSE;
            if (reply) {
                g_variant_get(reply, "(b)", &has);
                g_variant_unref(reply);
            }
            return has == TRUE;
        },
        std::chrono::seconds(20));
    g_object_unref(bus);
    if (!owned) throw std::runtime_error("the accessibility bus did not start");
}

void PageHarness::end_display() {
    if (accessibility_bus_) {
        // A negative pid sends SIGTERM to the whole process group with the launcher's pid, before
        // stop_child ends the launcher.
        kill(-accessibility_bus_->pid, SIGTERM);  // the launcher's own bus and registry too
        stop_child(*accessibility_bus_);
    }
    // Torn down in the reverse order of the constructor.
    accessibility_bus_.reset();
    portal_.reset();
    bus_.reset();
    xvfb_.reset();
    // The harness outlives the tests (GTK cannot be shut down), so its HOME, with the web
    // views' caches, goes now rather than with a destructor that never runs.
    std::error_code ec;
    // The error code keeps a failed removal from throwing.
    std::filesystem::remove_all(home_.root(), ec);
}

}  // namespace corvane::test

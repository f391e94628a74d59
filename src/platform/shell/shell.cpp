/*
 * Holds the process-wide shell state (the main thread's id, the running context, the exit status
 * and the decoded default icon) and drives startup. start() initialises GTK on the calling thread,
 * binds it as the main thread, sets the icon, registers the scheme and follows the desktop theme.
 * run() then sets the handlers, creates the context's windows, runs the setup hook and enters
 * gtk_main. post_main queues closures as GLib idle sources, and App::exit uses it so the status is
 * written and the loop quit on the main thread.
 */
#include "platform/shell/shell.hpp"

#include <atomic>
#include <thread>

#include "platform/desktop/glib.hpp"
#include "platform/log.hpp"
#include "platform/shell/internal.hpp"
#include "platform/shell/theme.hpp"

namespace corvane::shell {
namespace {

// Atomic because on_main_thread may read it from any thread while bind_main_thread writes it; the
// default id matches no running thread until bound.
std::atomic<std::thread::id> main_thread{};
std::shared_ptr<const Context> running;
// Written only by App::exit's job on the main thread and read by run once gtk_main returns; stays
// 0 unless such a job ran.
int exit_status = 0;
GdkPixbuf* icon = nullptr;

GdkPixbuf* decode_png(assets::Bytes png) {
    if (png.empty()) return nullptr;
    const desktop::Object<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
        // The pixbuf belongs to the loader, so a reference is taken before the loader wrapper
        // drops it; the caller owns that reference.
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
        if (pixbuf) g_object_ref(pixbuf);
    } else {
        // Closed on the failure path too, so the loader is finished either way before it is
        // released.
        gdk_pixbuf_loader_close(loader.get(), nullptr);
    }
    return pixbuf;
}

struct Job {
    std::function<void()> fn;
};

// Runs once per posted job: returning G_SOURCE_REMOVE drops the idle source, and GLib then calls
// post_main's destroy notify, which deletes the Job. Exceptions are caught here so none unwinds
// through GLib's C frames.
gboolean run_job(gpointer data) {
    auto* job = static_cast<Job*>(data);
    try {
        job->fn();
    } catch (const std::exception& e) {
        log::error("shell", "main-thread job failed: {}", e.what());
    } catch (...) {
        log::error("shell", "main-thread job failed");
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

namespace detail {
const Context* context() { return running.get(); }
GdkPixbuf* window_icon() { return icon; }
}  // namespace detail

const Pickers& App::pickers() const {
    // The fallback for a default-constructed App, which has no context.
    static const Pickers native;
    return context_ ? context_->pickers : native;
}

void App::exit(int status) const {
    post_main([status] {
        exit_status = status;
        // A job that runs with no gtk_main active only records the status.
        if (gtk_main_level() > 0) gtk_main_quit();
    });
}

void post_main(std::function<void()> job) {
    // At G_PRIORITY_DEFAULT the job competes with ordinary events rather than waiting for the loop
    // to go idle.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new Job{std::move(job)},
                    [](gpointer data) { delete static_cast<Job*>(data); });
}

bool on_main_thread() { return main_thread.load() == std::this_thread::get_id(); }

void bind_main_thread() { main_thread = std::this_thread::get_id(); }

Result<App> start(std::shared_ptr<const Context> context) {
    // `running` is never reset in this file, so a second start fails for the rest of the process.
    if (running) return error("the shell is already running");
    if (!gtk_init_check(nullptr, nullptr)) return error("cannot open the display");
    bind_main_thread();
    running = context;
    icon = decode_png(context->window_icon);
    if (icon) gtk_window_set_default_icon(icon);
    detail::register_scheme(*context);
    theme::follow_desktop();
    // The context is moved only here, after every earlier line has read from it.
    return App(std::move(context));
}

int run(std::shared_ptr<const Context> context, Hooks hooks) {
    // start gets a copy, so `context` stays usable for the window loop below.
    auto app = start(context);
    if (!app) {
        log::bare(fmt::format("error while running Corvane desktop: {}", app.error()));
        return 101;
    }
    set_invoke_handler(std::move(hooks.invoke));
    set_window_event_handler(std::move(hooks.on_window_event));
    for (const auto& settings : context->windows) {
        auto window = create_window(settings);
        if (!window) {
            log::bare(fmt::format("error while running Corvane desktop: {}", window.error()));
            return 101;
        }
    }
    if (hooks.setup) {
        Status setup = hooks.setup(*app);
        if (!setup) {
            log::bare(fmt::format("Failed to setup app: {}", setup.error()));
            return 101;
        }
    }
    gtk_main();
    return exit_status;
}

}  // namespace corvane::shell

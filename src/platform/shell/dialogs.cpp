#include "platform/shell/dialogs.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "platform/shell/shell.hpp"

namespace corvane::shell::dialogs {
namespace {

using Paths = std::vector<std::filesystem::path>;

struct Pending {
    std::promise<Paths> chosen;
    GtkFileChooserNative* dialog = nullptr;
};

void on_response(GtkNativeDialog*, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    Paths paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(pending->dialog));
        for (GSList* it = files; it; it = it->next) {
            paths.emplace_back(static_cast<const char*>(it->data));
            g_free(it->data);
        }
        g_slist_free(files);
    }
    pending->chosen.set_value(std::move(paths));
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending->dialog));
    g_object_unref(pending->dialog);
}

Result<Paths> pick(std::string title, GtkFileChooserAction action, bool multiple) {
    if (on_main_thread()) return error("a picker cannot wait on the main thread");
    auto pending = std::make_unique<Pending>();
    auto chosen = pending->chosen.get_future();
    post_main([pending = pending.release(), title = std::move(title), action, multiple]() mutable {
        pending->dialog = gtk_file_chooser_native_new(title.c_str(), nullptr, action, nullptr, nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(pending->dialog), multiple);
        g_signal_connect(pending->dialog, "response", G_CALLBACK(on_response), pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->dialog));
    });
    try {
        return chosen.get();
    } catch (const std::future_error&) {
        return error("the picker could not be shown");
    }
}

}  // namespace

Result<std::vector<std::filesystem::path>> pick_files(std::string title) {
    return pick(std::move(title), GTK_FILE_CHOOSER_ACTION_OPEN, true);
}

Result<std::optional<std::filesystem::path>> pick_folder(std::string title) {
    auto paths = pick(std::move(title), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false);
    if (!paths) return error(paths.error());
    if (paths->empty()) return std::optional<std::filesystem::path>{};
    return std::optional<std::filesystem::path>{paths->front()};
}

}  // namespace corvane::shell::dialogs

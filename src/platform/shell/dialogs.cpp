/*
 * Shows native file choosers on the main thread for a caller that waits on another thread. pick
 * allocates a Pending holding a promise, posts the dialog's creation to the main thread, and
 * blocks on the future. on_response takes ownership of that Pending, collects the chosen files as
 * paths or addresses, fulfils the promise and destroys the dialog. local_path turns a file:
 * address for this host back into a local path.
 */
#include "platform/shell/dialogs.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "platform/desktop/glib.hpp"
#include "platform/shell/shell.hpp"
#include "platform/text/text.hpp"

namespace corvane::shell::dialogs {
namespace {

using Entries = std::vector<Entry>;

struct Pending {
    std::promise<Entries> chosen;
    GtkFileChooserNative* dialog = nullptr;
};

void on_response(GtkNativeDialog*, gint response, gpointer data) {
    // Owns the Pending from here, so it is freed after this response; any response other than
    // accept gives an empty list.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    Entries entries;
    if (response == GTK_RESPONSE_ACCEPT) {
        // Every chosen entry, also one with no local path: the caller decides what such
        // an entry means rather than meeting a pick that looks cancelled.
        GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(pending->dialog));
        for (GSList* it = files; it; it = it->next) {
            auto* file = static_cast<GFile*>(it->data);
            if (const desktop::String path(g_file_get_path(file)); path) {
                entries.emplace_back(std::filesystem::path(path.get()));
            } else {
                const desktop::String uri(g_file_get_uri(file));
                entries.emplace_back(Address{uri ? uri.get() : ""});
            }
        }
        g_slist_free_full(files, g_object_unref);
    }
    // The promise is set before the dialog is torn down, which wakes the waiting thread.
    pending->chosen.set_value(std::move(entries));
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending->dialog));
    // Drops the reference that gtk_file_chooser_native_new returned.
    g_object_unref(pending->dialog);
}

Result<Entries> pick(std::string title, GtkFileChooserAction action, bool multiple) {
    // Waiting here would block the very loop that has to show the dialog.
    if (on_main_thread()) return error("a picker cannot wait on the main thread");
    auto pending = std::make_unique<Pending>();
    auto chosen = pending->chosen.get_future();
    // Released into the posted task; from there on, on_response owns it.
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

Result<std::vector<Entry>> pick_files(std::string title) {
    return pick(std::move(title), GTK_FILE_CHOOSER_ACTION_OPEN, true);
}

Result<std::optional<Entry>> pick_folder(std::string title) {
    auto entries = pick(std::move(title), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false);
    if (!entries) return error(entries.error());
    if (entries->empty()) return std::optional<Entry>{};
    return std::optional<Entry>{entries->front()};
}

Result<std::filesystem::path> local_path(const Entry& entry) {
    if (const auto* path = std::get_if<std::filesystem::path>(&entry)) return *path;
    const std::string& uri = std::get<Address>(entry).uri;
    const auto elsewhere = [&] { return error(fmt::format("\u201C{}\u201D is not on this computer", uri)); };
    const auto colon = uri.find(':');
    // The scheme is compared ignoring case, so "FILE:/tmp" counts.
    if (colon == std::string::npos || !text::equals_ignoring_case(std::string_view(uri).substr(0, colon), "file"))
        return elsewhere();
    std::string_view rest = std::string_view(uri).substr(colon + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !text::equals_ignoring_case(host, "localhost")) return elsewhere();
        // With no slash after the host, the path is empty and is rejected as unusable below.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    // Query and fragment are cut before decoding, so an encoded %3F stays in the path as a
    // question mark.
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto unusable = [&] { return error(fmt::format("\u201C{}\u201D is not the address of a file", uri)); };
    if (!rest.starts_with('/')) return unusable();
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string decoded;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            decoded += rest[i];
            continue;
        }
        // Needs two characters after the %; "%4" at the end is unusable.
        if (i + 2 >= rest.size()) return unusable();
        const int high = digit(rest[i + 1]), low = digit(rest[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return unusable();  // %00 cannot be in a path
        // Example: "%41" gives 4 * 16 + 1 = 65, the character A.
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return std::filesystem::path(decoded);
}

}  // namespace corvane::shell::dialogs

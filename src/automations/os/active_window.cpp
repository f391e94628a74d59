#include "automations/os/active_window.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "automations/os/bus.hpp"
#include "platform/desktop/x11_session.hpp"
#include "platform/text/text.hpp"

namespace corvane::automations::os {
namespace {

constexpr const char* kwin_service = "org.kde.KWin";
constexpr const char* report_interface = "space.corvane.Active";
constexpr desktop::Method load_script{kwin_service, "/Scripting", "org.kde.kwin.Scripting", "loadScript", "(ss)"};
constexpr desktop::Method unload_script{kwin_service, "/Scripting", "org.kde.kwin.Scripting", "unloadScript", "(s)"};
// Run on the loaded script's own object.
constexpr desktop::Method run_loaded{kwin_service, nullptr, "org.kde.kwin.Script", "run"};

// Only one KWin probe at a time: every call of the process shares the plugin name.
std::mutex kwin_probe;

// Where the script's report lands, filled by the connection's worker thread.
struct Slot {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::string> report;
    std::string kwin_owner;  // the unique name allowed to report
};

GDBusMessage* on_message(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    const char* interface = g_dbus_message_get_interface(message);
    if (!interface || std::string_view(interface) != report_interface) return message;
    Slot* slot = static_cast<std::shared_ptr<Slot>*>(data)->get();
    const char* sender = g_dbus_message_get_sender(message);
    desktop::Object<GDBusMessage> answer;
    {
        std::lock_guard lock(slot->mutex);
        if (sender && slot->kwin_owner == sender) {
            std::string text;
            GVariant* body = g_dbus_message_get_body(message);
            if (body && g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) && g_variant_n_children(body) > 0) {
                const Variant first(g_variant_get_child_value(body, 0));
                if (g_variant_is_of_type(first.get(), G_VARIANT_TYPE_STRING))
                    text = g_variant_get_string(first.get(), nullptr);
            }
            slot->report = std::move(text);
            answer.reset(g_dbus_message_new_method_reply(message));
        } else {
            answer.reset(g_dbus_message_new_method_error_literal(message, "org.freedesktop.DBus.Error.AccessDenied",
                                                                 "Reports are taken from KWin only"));
        }
    }
    slot->changed.notify_all();
    if (!(g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED))
        g_dbus_connection_send_message(connection, answer.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    desktop::Object<GDBusMessage> taken(message);  // kept from GDBus: the filter drops it
    return nullptr;
}

// The current owner of a well-known name, or empty.
std::string name_owner(GDBusConnection* bus, const char* name, std::chrono::milliseconds timeout) {
    auto reply = call(bus, desktop::kGetNameOwner, timeout, name);
    if (!reply.ok() || !g_variant_is_of_type(reply.value().get(), G_VARIANT_TYPE("(s)"))) return {};
    const char* owner = nullptr;
    g_variant_get(reply.value().get(), "(&s)", &owner);
    return owner ? owner : "";
}

// A folder only this user can enter, made fresh for one probe, holding the script.
struct ScriptFile {
    std::filesystem::path folder, file;
    ~ScriptFile() {
        std::error_code ec;
        if (!file.empty()) std::filesystem::remove(file, ec);
        if (!folder.empty()) std::filesystem::remove(folder, ec);
    }
};

bool write_script(ScriptFile& script, const std::string& plugin, const std::string& text) {
    std::string pattern = (std::filesystem::path(g_get_tmp_dir()) / "corvane-kwin-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return false;  // 0700, made exclusively
    script.folder = pattern;
    std::filesystem::path file = script.folder / (plugin + ".js");
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    script.file = file;
    std::string_view rest = text;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return ::close(fd) == 0;
}

void unload(GDBusConnection* bus, const std::string& plugin, std::chrono::milliseconds timeout) {
    (void)call(bus, unload_script, timeout, plugin.c_str());
}

std::optional<std::uint32_t> run_script(GDBusConnection* bus, Slot& slot, const ScriptFile& script,
                                        const std::string& plugin, KwinTimes times) {
    unload(bus, plugin, times.call);
    auto loaded = call(bus, load_script, times.call, script.file.c_str(), plugin.c_str());
    if (!loaded.ok()) return std::nullopt;
    GVariant* body = loaded.value().get();
    if (!g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) || g_variant_n_children(body) == 0) return std::nullopt;
    Variant first(g_variant_get_child_value(body, 0));
    if (!g_variant_is_of_type(first.get(), G_VARIANT_TYPE_INT32)) return std::nullopt;
    const std::int32_t id = g_variant_get_int32(first.get());

    {
        // Only KWin's own connection may answer; looked up after loading, when it surely runs.
        std::string owner = name_owner(bus, kwin_service, times.call);
        if (owner.empty()) return std::nullopt;
        std::lock_guard lock(slot.mutex);
        slot.kwin_owner = std::move(owner);
    }
    const std::string object = fmt::format("/Scripting/Script{}", id);
    const std::string fallback = fmt::format("/{}", id);
    if (!call(bus, run_loaded.at(object.c_str()), times.call).ok() &&
        !call(bus, run_loaded.at(fallback.c_str()), times.call).ok())
        return std::nullopt;

    std::unique_lock lock(slot.mutex);
    slot.changed.wait_for(lock, times.report, [&] { return slot.report.has_value(); });
    if (!slot.report) return std::nullopt;
    return parse_report(*slot.report);
}

}  // namespace

WindowMethod window_method(const char* wayland_display, const char* current_desktop) {
    if (!wayland_display) return WindowMethod::x11;
    std::string desktop = current_desktop && text::is_utf8(current_desktop) ? current_desktop : "";
    for (char& c : desktop)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return desktop.find("KDE") != std::string::npos ? WindowMethod::kwin : WindowMethod::none;
}

std::optional<std::uint32_t> active_pid() {
    switch (window_method(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_CURRENT_DESKTOP"))) {
        case WindowMethod::x11:
            return desktop::x11_active_pid();
        case WindowMethod::kwin:
            return kwin_active_pid();
        case WindowMethod::none:
            break;
    }
    return std::nullopt;
}

std::string kwin_script(std::string_view unique_name) {
    return fmt::format(
        "var w = workspace.activeWindow || workspace.activeClient;\n"
        "callDBus(\"{}\", \"/space/corvane/active\", \"space.corvane.Active\", \"Report\", w ? String(w.pid) : "
        "\"\");\n",
        unique_name);
}

std::optional<std::uint32_t> kwin_active_pid(KwinTimes times) {
    std::lock_guard one_at_a_time(kwin_probe);
    auto bus = session_bus();
    if (!bus.ok()) return std::nullopt;
    GDBusConnection* c = bus.value().get();
    const char* unique = g_dbus_connection_get_unique_name(c);
    if (!unique) return std::nullopt;
    const std::string plugin = fmt::format("corvane-active-{}", ::getpid());
    ScriptFile script;
    if (!write_script(script, plugin, kwin_script(unique))) return std::nullopt;

    // The filter runs on the connection's worker thread and may outlive its removal by a
    // moment, so it holds the slot too.
    auto slot = std::make_shared<Slot>();
    guint filter = g_dbus_connection_add_filter(c, on_message, new std::shared_ptr<Slot>(slot),
                                                [](gpointer p) { delete static_cast<std::shared_ptr<Slot>*>(p); });
    auto result = run_script(c, *slot, script, plugin, times);
    unload(c, plugin, times.call);
    g_dbus_connection_remove_filter(c, filter);
    return result;
}

}  // namespace corvane::automations::os

/*
 * Frees a GError on every path while taking its text, and makes blocking D-Bus calls described by
 * a Method. The arguments are sunk and released after the call, and when the Method names a reply
 * type, GDBus checks the reply against it.
 */
#include "platform/desktop/glib.hpp"

namespace corvane::desktop {

std::string take_message(GError* err, ErrorText text) {
    ErrorPtr owned(err);
    if (!owned) return text == ErrorText::whole ? "unknown error" : "unknown D-Bus error";
    // Removes the remote error's name prefix from the message in place, before the message is
    // copied out.
    if (text == ErrorText::remote_message) g_dbus_error_strip_remote_error(owned.get());
    return owned->message;
}

Result<Variant> call(GDBusConnection* bus, const Method& method, GVariant* args, std::chrono::milliseconds timeout,
                     ErrorText text) {
    Variant owned_args = take(args);
    GError* err = nullptr;
    const GVariantType* reply = method.reply ? G_VARIANT_TYPE(method.reply) : nullptr;
    GVariant* answer =
        g_dbus_connection_call_sync(bus, method.service, method.object, method.interface, method.name, owned_args.get(),
                                    reply, G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(timeout.count()), nullptr, &err);
    if (!answer) return error(take_message(err, text));
    return Variant(answer);
}

}  // namespace corvane::desktop

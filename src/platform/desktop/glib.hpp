#pragma once
// Owning pointers for GLib's reference-counted things, and blocking D-Bus method calls
// whose names and argument types are written once per method. Everything here releases
// what it owns on every path, so callers never unref by hand.
#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/result.hpp"

namespace corvane::desktop {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Object = std::unique_ptr<T, ObjectUnref>;

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct StringFree {
    void operator()(gchar* s) const { g_free(s); }
};
using String = std::unique_ptr<gchar, StringFree>;

// A connection of our own: closed (which waits for GDBus's worker thread, so no filter
// or signal handler of it runs afterwards), then released.
struct BusClose {
    void operator()(GDBusConnection* bus) const {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
};
using Bus = std::unique_ptr<GDBusConnection, BusClose>;

// A new reference to an object someone else holds.
template <class T>
Object<T> share(T* object) {
    return Object<T>(static_cast<T*>(g_object_ref(object)));
}

// Owns a variant, taking a floating one's reference or adding one to a held one.
inline Variant take(GVariant* v) { return Variant(v ? g_variant_ref_sink(v) : nullptr); }

// How a failed call's error reads: GDBus's whole text, or the remote error's own message
// without the "GDBus.Error:{name}: " in front of it.
enum class ErrorText { whole, remote_message };

// GLib's error text (or a stand-in when there is none), releasing the error.
std::string take_message(GError* err, ErrorText text = ErrorText::whole);

// One method of one interface: where it is, and the types of its arguments and reply
// ("(s)", "(susssasa{sv}i)"; null for none or for any reply). Written once per method.
struct Method {
    const char* service;
    const char* object;
    const char* interface;
    const char* name;
    const char* arguments = nullptr;
    const char* reply = nullptr;

    // The same method of another peer (a player, one of several screen savers) or object.
    constexpr Method of(const char* other_service) const {
        Method m = *this;
        m.service = other_service;
        return m;
    }
    constexpr Method at(const char* other_object) const {
        Method m = *this;
        m.object = other_object;
        return m;
    }
};

// The arguments for a method, built from its own signature; floating, so a call takes it.
// None for a method without arguments.
template <class... Args>
GVariant* arguments(const Method& method, Args... args) {
    if constexpr (sizeof...(Args) == 0) {
        (void)method;
        return nullptr;
    } else {
        return g_variant_new(method.arguments, args...);
    }
}

// A blocking call with a time-out. Takes a floating `args`; returns the reply tuple, or
// the error's text.
Result<Variant> call(GDBusConnection* bus, const Method& method, GVariant* args, std::chrono::milliseconds timeout,
                     ErrorText text = ErrorText::whole);

// The same with the arguments given as values for the method's signature.
template <class... Args>
Result<Variant> call_with(GDBusConnection* bus, const Method& method, std::chrono::milliseconds timeout, Args... args) {
    return call(bus, method, arguments(method, args...), timeout);
}

// The message bus itself.
inline constexpr const char* kBusName = "org.freedesktop.DBus";
inline constexpr const char* kBusPath = "/org/freedesktop/DBus";
inline constexpr Method kAddMatch{kBusName, kBusPath, kBusName, "AddMatch", "(s)", nullptr};
inline constexpr Method kGetNameOwner{kBusName, kBusPath, kBusName, "GetNameOwner", "(s)", "(s)"};
inline constexpr Method kListNames{kBusName, kBusPath, kBusName, "ListNames", nullptr, "(as)"};

// Any object's properties; the peer and object are the caller's (`of`, `at`).
inline constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
inline constexpr Method kPropertiesGet{nullptr, nullptr, kProperties, "Get", "(ss)", "(v)"};
inline constexpr Method kPropertiesGetAll{nullptr, nullptr, kProperties, "GetAll", "(s)", "(a{sv})"};

}  // namespace corvane::desktop

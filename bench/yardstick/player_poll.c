/* The yardstick of the at-rest benchmark: the least a media tick needs, done the plain
 * way. A bare GLib main loop on the session bus reads one player's Position every 250 ms
 * with an asynchronous GDBus call and does nothing with the answer.
 *
 *   at_rest_yardstick org.mpris.MediaPlayer2.spotify
 *
 * It prints "ready" once connected, so whoever starts it knows when to measure, and runs
 * until it is killed. */
#include <gio/gio.h>
#include <stdio.h>

static GDBusConnection *bus;
static const char *player;
static guint64 answered;

static void on_position(GObject *source, GAsyncResult *result, gpointer data) {
    (void)data;
    GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, NULL);
    if (reply != NULL) {
        ++answered;
        g_variant_unref(reply);
    }
}

static gboolean tick(gpointer data) {
    (void)data;
    g_dbus_connection_call(bus, player, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.mpris.MediaPlayer2.Player", "Position"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, NULL, on_position, NULL);
    return G_SOURCE_CONTINUE;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s BUS-NAME\n", argv[0]);
        return 2;
    }
    player = argv[1];
    GError *error = NULL;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
    if (bus == NULL) {
        fprintf(stderr, "at_rest_yardstick: %s\n", error->message);
        return 1;
    }
    GMainLoop *loop = g_main_loop_new(NULL, FALSE);
    g_timeout_add(250, tick, NULL);
    printf("ready\n");
    fflush(stdout);
    g_main_loop_run(loop);
    return 0;
}

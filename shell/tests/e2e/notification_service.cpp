/*
 * Starts a private dbus-daemon and plays the desktop's services on it for the tests. The
 * constructor writes the bus configuration, reads the daemon's address, puts it in the environment
 * and starts a thread, which connects and takes the names in serve() and then runs a main loop
 * that hands incoming calls to on_call(). That handler fills the records under mutex_, and the
 * accessors copy them out under the same lock from the test's side. The destructor undoes this in
 * order: environment, loop and thread, daemon, folder.
 */
#include "notification_service.h"

#include <glib/gstdio.h>

#include <csignal>

#include <algorithm>
#include <future>

#include "harness.h"

namespace morv::e2e {
namespace {

// serve() picks the interfaces by position, so notifications must stay first and the file manager
// second. GDBus checks calls against these signatures before on_call() runs, so its format strings
// must agree with them, and a method added here needs a branch there or its caller gets no reply.
constexpr const char* kInterfaces = R"XML(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/><arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg direction="in" type="as"/><arg direction="in" type="s"/></method>
  </interface>
</node>)XML";

// A session bus that starts no services of its own (the desktop's
// accessibility bus, say): only what the test puts on it answers.
constexpr const char* kBusConfig =
    R"XML(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>)XML";

constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

}  // namespace

// Each early return records a test failure and leaves ready_ false, with no thread started.
NotificationService::NotificationService(bool body_markup) : body_markup_(body_markup) {
  GError* error = nullptr;
  GCharPtr folder(g_dir_make_tmp("morv-bus-XXXXXX", &error));
  GErrorPtr made(error);
  if (!folder) {
    ADD_FAILURE() << "no folder for the bus: " << (error ? error->message : "");
    return;
  }
  // Kept as soon as the folder exists, so that the destructor removes it even when a later step
  // fails.
  config_folder_ = folder.get();
  const std::string config = config_folder_ + "/session.conf";
  if (!g_file_set_contents(config.c_str(), kBusConfig, -1, nullptr)) {
    ADD_FAILURE() << "cannot write " << config;
    return;
  }
  const std::string config_argument = "--config-file=" + config;
  error = nullptr;
  // With --nofork the child process is the bus itself, so the destructor's SIGTERM reaches it. The
  // socket's name under /tmp is chosen at start, which is why the address has to be read from the
  // daemon's output.
  daemon_.reset(g_subprocess_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error,
      "dbus-daemon", config_argument.c_str(), "--nofork", "--nopidfile", "--print-address=1", nullptr));
  GErrorPtr owned(error);
  if (!daemon_) {
    ADD_FAILURE() << "dbus-daemon: " << (error ? error->message : "");
    return;
  }
  GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_.get()));
  // Blocks until the daemon has printed its address; if it exits without printing a line, the
  // result is null.
  GCharPtr address(g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr));
  g_object_unref(lines);
  if (!address) {
    ADD_FAILURE() << "dbus-daemon printed no address";
    return;
  }
  // The flag tells a variable that was unset from one set to an empty string, so that the
  // destructor can restore either.
  if (const char* previous = g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
    had_address_ = true;
    previous_address_ = previous;
  }
  g_setenv("DBUS_SESSION_BUS_ADDRESS", address.get(), TRUE);
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  std::promise<bool> started;
  std::future<bool> serving = started.get_future();
  thread_ = std::thread([this, address = std::string(address.get()), &started] {
    // Must come before serve(): GDBus delivers an object's calls to the context that was the
    // thread's default when the object was registered. Without it they would wait for the test's
    // own main loop.
    g_main_context_push_thread_default(context_);
    // Reported before the loop runs; calls that arrive in between wait in context_ until it does.
    // After a failure the loop runs all the same, until the destructor quits it.
    started.set_value(serve(address));
    g_main_loop_run(loop_);
    if (bus_) {
      for (guint id : registrations_) g_dbus_connection_unregister_object(bus_.get(), id);
      g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
      bus_.reset();
    }
    g_main_context_pop_thread_default(context_);
  });
  // The thread's lambda refers to the local `started`, so the constructor must not return before
  // this wait.
  ready_ = serving.get();
}

bool NotificationService::serve(const std::string& address) {
  GError* error = nullptr;
  bus_.reset(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  GErrorPtr owned(error);
  if (!bus_) {
    ADD_FAILURE() << "private bus: " << (error ? error->message : "");
    return false;
  }
  // If this were TRUE, the bus closing the connection would end the whole test process.
  g_dbus_connection_set_exit_on_close(bus_.get(), FALSE);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
  static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  // Both objects are registered before any name is requested, so a client that finds a name also
  // finds its object.
  registrations_.push_back(g_dbus_connection_register_object(bus_.get(), kNotificationsPath, node->interfaces[0],
                                                             &vtable, this, nullptr, nullptr));
  registrations_.push_back(g_dbus_connection_register_object(bus_.get(), kFileManagerPath, node->interfaces[1], &vtable,
                                                             this, nullptr, nullptr));
  g_dbus_node_info_unref(node);
  // Flag 4 makes the bus refuse a name that is taken instead of queueing for it. `answer` stays 0
  // when the call fails or takes over 5 seconds, so that case ends in false too.
  for (const char* name : {"org.freedesktop.Notifications", "org.freedesktop.FileManager1"}) {
    GVariant* reply =
        g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", name, 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    guint32 answer = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &answer);
      g_variant_unref(reply);
    }
    if (answer != 1 /* DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER */) {
      ADD_FAILURE() << "cannot own " << name;
      return false;
    }
  }
  return true;
}

NotificationService::~NotificationService() {
  if (had_address_) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", previous_address_.c_str(), TRUE);
  } else {
    g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // The thread uses loop_ and context_ until it ends, so it is joined before they are released. It
  // also closes its connection first, while the daemon still runs.
  if (thread_.joinable()) {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  if (loop_) g_main_loop_unref(loop_);
  if (context_) g_main_context_unref(context_);
  if (daemon_) {
    g_subprocess_send_signal(daemon_.get(), SIGTERM);
    g_subprocess_wait(daemon_.get(), nullptr, nullptr);
  }
  if (!config_folder_.empty()) {
    g_unlink((config_folder_ + "/session.conf").c_str());
    g_rmdir(config_folder_.c_str());
  }
}

std::vector<NotificationService::Notification> NotificationService::notified() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return notified_;
}

std::vector<std::uint32_t> NotificationService::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

std::vector<std::vector<std::string>> NotificationService::shown_items() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_items_;
}

// Both lists only grow, so an id that was closed once counts as closed from then on, and one that
// was never notified is not open.
bool NotificationService::open(std::uint32_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool notified =
      std::any_of(notified_.begin(), notified_.end(), [id](const Notification& n) { return n.id == id; });
  return notified && std::find(closed_.begin(), closed_.end(), id) == closed_.end();
}

// Broadcast to whoever listens on the bus, without waiting for a client to react, so a test has to
// poll for the effect. It needs the connection that serve() made, and it changes no record.
void NotificationService::click(std::uint32_t id) {
  g_dbus_connection_emit_signal(bus_.get(), nullptr, kNotificationsPath, "org.freedesktop.Notifications",
                                "ActionInvoked", g_variant_new("(us)", id, "default"), nullptr);
}

void NotificationService::on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<NotificationService*>(data);
  std::lock_guard<std::mutex> lock(self->mutex_);
  const std::string name = method;
  if (name == "Notify") {
    Notification n;
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    gint32 timeout = 0;
    // The "&s" strings point into `parameters` and are copied below, not freed; the actions
    // iterator and the hints are owned here and must be released.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &n.replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    n.app_name = app;
    n.icon = icon;
    n.summary = summary;
    n.body = body;
    const char* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) n.actions.emplace_back(action);
    g_variant_iter_free(actions);
    const char* entry = nullptr;
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) n.desktop_entry = entry;
    g_variant_unref(hints);
    // A fresh notification gets the record count plus one, so never 0, which means "replaces
    // nothing". A replacing one keeps its id but is still appended: after ids 1 and 1 (replacing),
    // the next fresh one is 3.
    n.id = n.replaces ? n.replaces : static_cast<std::uint32_t>(self->notified_.size() + 1);
    self->notified_.push_back(n);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
  } else if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    self->closed_.push_back(id);
    // A null value replies with an empty tuple, which the caller still needs to end its wait.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "GetCapabilities") {
    const char* markup[] = {"actions", "body", "body-markup", nullptr};
    const char* plain[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", self->body_markup_ ? markup : plain));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "tests", "1", "1.2"));
  } else if (name == "ShowItems") {
    GVariantIter* uris = nullptr;
    const char* startup = nullptr;
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    std::vector<std::string> items;
    const char* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) items.emplace_back(uri);
    g_variant_iter_free(uris);
    // One entry per call, so a test can tell two calls with one URI from one call with two.
    self->shown_items_.push_back(std::move(items));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace morv::e2e

#pragma once

// A stand-in desktop for the tests: a private session bus (a dbus-daemon
// of the test's own, gone with it) on which this object answers as the
// notification service (org.freedesktop.Notifications) and as a file
// manager (org.freedesktop.FileManager1), recording every call. While it
// lives, DBUS_SESSION_BUS_ADDRESS names its bus, so that a launcher made
// meanwhile talks to it. It answers on a thread of its own: the web engine's
// own notification path calls the service synchronously from the thread
// that runs the test's main loop, and it must see the service as a desktop
// would have it.

#include <gio/gio.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gobject_ptr.h"

namespace morv::e2e {

class NotificationService {
 public:
  struct Notification {
    std::uint32_t id = 0;
    std::string app_name, icon, summary, body, desktop_entry;
    std::uint32_t replaces = 0;
    std::vector<std::string> actions;
  };

  // `body_markup`: whether the service says that it reads markup in bodies.
  explicit NotificationService(bool body_markup = true);
  ~NotificationService();
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  // Whether the bus and both names are up (the constructor waits for them).
  bool ready() const { return ready_; }

  // Copies: the records grow on the service's thread.
  std::vector<Notification> notified() const;
  std::vector<std::uint32_t> closed() const;
  // The URI lists of ShowItems calls.
  std::vector<std::vector<std::string>> shown_items() const;
  // Whether `id` has been notified and not closed by its client.
  bool open(std::uint32_t id) const;

  // The user clicks the notification `id`: ActionInvoked(id, "default").
  void click(std::uint32_t id);

 private:
  static void on_call(GDBusConnection*, const char* sender, const char* path, const char* interface, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

  // Connects to the bus at `address` and takes both names, on the service's thread.
  bool serve(const std::string& address);

  std::string config_folder_;
  GObjectPtr<GSubprocess> daemon_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  GObjectPtr<GDBusConnection> bus_;
  std::string previous_address_;
  bool had_address_ = false;
  bool body_markup_;
  bool ready_ = false;
  std::vector<guint> registrations_;
  std::vector<Notification> notified_;
  std::vector<std::uint32_t> closed_;
  std::vector<std::vector<std::string>> shown_items_;
};

}  // namespace morv::e2e

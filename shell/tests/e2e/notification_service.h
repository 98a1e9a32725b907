#pragma once

// A stand-in desktop for the tests: a private session bus (a dbus-daemon
// of the test's own, gone with it) on which this object answers as the
// notification service (org.freedesktop.Notifications) and as a file
// manager (org.freedesktop.FileManager1), recording every call. While it
// lives, DBUS_SESSION_BUS_ADDRESS names its bus, so that a launcher made
// meanwhile talks to it.

#include <gio/gio.h>

#include <chrono>
#include <string>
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

  const std::vector<Notification>& notified() const { return notified_; }
  const std::vector<std::uint32_t>& closed() const { return closed_; }
  // The URI lists of ShowItems calls.
  const std::vector<std::vector<std::string>>& shown_items() const { return shown_items_; }
  // Whether `id` has been notified and not closed by its client.
  bool open(std::uint32_t id) const;

  // The user clicks the notification `id`: ActionInvoked(id, "default").
  void click(std::uint32_t id);

 private:
  static void on_call(GDBusConnection*, const char* sender, const char* path, const char* interface, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

  std::string config_folder_;
  GObjectPtr<GSubprocess> daemon_;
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

#pragma once

#include <functional>
#include <list>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gobject_ptr.h"
#include "notification_rules.h"

namespace morv {

// The pages' notifications, and the launcher's own, as desktop
// notifications through the notification service of the session bus
// (org.freedesktop.Notifications), under the launcher's name and icon.
// The tabs' pages make theirs through the shell's web-process module,
// which names the tab (the engine lets no framed page notify); the engine's
// own, of the launcher page itself, come here too. A click on one brings
// the window to the front and shows the tab whose page made it, and the
// page sees the click; when no tab is known, the window comes to the front
// with the tab it shows. A notification that its page closes, or whose
// document, tab or window goes, is withdrawn. Pages cannot flood the desktop: NotificationRate decides,
// and what it holds back is folded into the next one shown.
class DesktopNotifications {
 public:
  // `name` and `icon` are the launcher's, `desktop_entry` its desktop
  // entry's id.
  DesktopNotifications(GtkWindow* window, WebKitWebView* view, std::string name, std::string icon,
                       std::string desktop_entry);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // A notification of the launcher itself; a click on it brings the window
  // to the front. Within the same limit as the pages'.
  void notify(const NotificationText& text);

 private:
  struct Record {
    DesktopNotifications* owner = nullptr;
    GObjectPtr<WebKitNotification> page;  // the engine's, when it made it
    std::string frame_id;                 // the tab that made it; empty when unknown
    guint64 document = 0, number = 0;     // the module's, for a tab's page
    NotificationText text;
    std::string tag;
    std::size_t folded = 0;  // notifications held back and folded into this one
    guint64 serial = 0;      // finds the record again when the service answers
    guint32 desktop_id = 0;  // the service's id, once it has answered
    bool asked = false;      // Notify has been sent
    bool withdrawn = false;  // to be closed as soon as its id is known
    SignalConnection closed_signal;
  };

  static gboolean on_show(WebKitWebView*, WebKitNotification* notification, gpointer self);
  static void on_page_closed(WebKitNotification* notification, gpointer self);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  struct PendingNotify;
  static void on_connected(GObject*, GAsyncResult* result, gpointer self);
  static void on_capabilities(GObject* source, GAsyncResult* answer, gpointer self);
  static void on_notify_answer(GObject* source, GAsyncResult* answer, gpointer pending);
  static void on_service_signal(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                const char* signal, GVariant* parameters, gpointer self);

  void add(Record record);
  void send_due();
  void send(Record& record);
  void withdraw(Record& record);
  void activate(Record& record);
  void tell_page(const Record& record, const char* kind);
  void on_tab_message(const std::string& kind, const std::string& frame_id, guint64 document, guint64 number,
                      NotificationText text, std::string tag);
  Record* find_desktop(guint32 id);
  void forget_done();

  GtkWindow* window_;
  WebKitWebView* view_;
  std::string name_, icon_, desktop_entry_;
  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<GCancellable> cancellable_;
  bool body_markup_ = false;
  guint service_signals_ = 0;
  // Shown and waiting ones, oldest first; the last one may be held back.
  std::list<Record> records_;
  std::optional<std::list<Record>::iterator> held_;
  NotificationRate rate_;
  guint rate_source_ = 0;
  SignalConnection show_signal_, message_signal_;
};

}  // namespace morv

#pragma once

#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gobject_ptr.h"
#include "notification_rules.h"
#include "view_messages.h"

namespace morv {

// The tabs' pages' notifications, and the launcher's own, as desktop
// notifications through the notification service of the session bus
// (org.freedesktop.Notifications), under the launcher's name and icon.
// The tabs' pages make theirs through the shell's web-process module,
// which names the tab; this is the one way in. The engine's own
// notifications (of workers, service workers, popups, any document that
// the module's class does not reach) are refused on every view, as their
// permission is in the web context. A click on one brings the window to
// the front and shows the tab whose page made it, and the page sees the
// click; the launcher's own bring the window to the front. A notification
// that its page closes, or whose document, tab or window goes, is
// withdrawn. Pages cannot flood the desktop: a NotificationRate of each
// tab decides, so that no tab holds back another's, and what it holds back
// is folded into that tab's next one shown. While neither the window nor
// one of its popups or dialogs is the active one, a notification that
// arrives makes it ask for attention (the window manager's urgency hint)
// until it is active again.
class DesktopNotifications {
 public:
  // `name` and `icon` are the launcher's, `desktop_entry` its desktop
  // entry's id.
  DesktopNotifications(GtkWindow* window, WebKitWebView* view, ViewMessages& messages, std::string name,
                       std::string icon, std::string desktop_entry);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // A notification of the launcher itself; a click on it brings the window
  // to the front. Within a limit of its own, like each tab's.
  void notify(const NotificationText& text);

  // Refuses the engine's own notifications of `view` (a popup's): they
  // would reach the desktop past the tabs' limits and their tabs.
  static void refuse_engine_notifications(WebKitWebView* view);

 private:
  struct Record {
    DesktopNotifications* owner = nullptr;
    std::string frame_id;              // the tab that made it; empty for the launcher's own
    guint64 document = 0, number = 0;  // the module's, for a tab's page
    NotificationText text;
    std::string tag;
    std::size_t folded = 0;  // notifications held back and folded into this one
    guint64 serial = 0;      // finds the record again when the service answers
    guint32 desktop_id = 0;  // the service's id, once it has answered
    bool asked = false;      // Notify has been sent
    bool withdrawn = false;  // to be closed as soon as its id is known
  };
  // The notifications of one tab (by its frame's id), or the launcher's own ("").
  struct Lane {
    NotificationRate rate;
    // The latest one, held back until the rate lets it go.
    std::optional<std::list<Record>::iterator> held;
    guint source = 0;  // the rate's timer
  };

  static gboolean on_show(WebKitWebView*, WebKitNotification* notification, gpointer self);
  struct PendingNotify;
  static void on_connected(GObject*, GAsyncResult* result, gpointer self);
  static void on_capabilities(GObject* source, GAsyncResult* answer, gpointer self);
  static void on_notify_answer(GObject* source, GAsyncResult* answer, gpointer pending);
  static void on_service_signal(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                const char* signal, GVariant* parameters, gpointer self);

  void add(Record record);
  void send_due(const std::string& lane_key);
  bool is_held(const Record& record) const;
  void ask_for_attention();
  bool in_front() const;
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
  // Shown and waiting ones, oldest first.
  std::list<Record> records_;
  std::map<std::string, Lane> lanes_;
  SignalConnection show_signal_, active_signal_;
  ViewMessages::Registration tab_messages_;
};

}  // namespace morv

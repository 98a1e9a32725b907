/*
 * Passes notifications from tab pages, and the launcher's own, to the desktop's notification
 * service over D-Bus, and carries clicks and closings back to the page. A new record goes through
 * add into its tab's lane and is held there until send_due finds a bus and the lane's rate lets it
 * go; send then calls Notify, and on_notify_answer stores the id the service gave. Service signals
 * are matched to records by that id. Lanes point into records_, so a held iterator must be cleared
 * together with its record; forget_done prunes both containers.
 */
#include "desktop_notifications.h"

#include <chrono>
#include <memory>
#include <vector>

#include "page_api.h"
#include "tab_protocol.h"

namespace morv {
namespace {

// Serves both as the bus name and as the interface name in the calls below.
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// By the notification standard, the action with this key is invoked by a click on the bubble
// itself.
constexpr const char* kDefaultAction = "default";
// Records kept for clicks and withdrawals; older ones are forgotten, not
// withdrawn (the desktop keeps few bubbles anyway).
constexpr std::size_t kMaxRecords = 50;
// A Notify or CloseNotification that the service does not answer in this
// long is given up.
constexpr int kCallTimeoutMs = 5000;

}  // namespace

// What on_notify_answer needs when the answer comes. The reference to the cancellable is its own,
// so that it can learn that `self` is gone without touching it, and the serial stands in for a
// pointer, as the record may have been forgotten meanwhile.
struct DesktopNotifications::PendingNotify {
  DesktopNotifications* self;
  GObjectPtr<GCancellable> cancellable;
  guint64 serial;
};

DesktopNotifications::DesktopNotifications(GtkWindow* window, WebKitWebView* view, ViewMessages& messages,
                                           std::string name, std::string icon, std::string desktop_entry)
    : window_(window),
      view_(view),
      name_(std::move(name)),
      icon_(std::move(icon)),
      desktop_entry_(std::move(desktop_entry)),
      cancellable_(g_cancellable_new()),
      show_signal_(connect_signal(view, "show-notification", on_show, this)),
      active_signal_(connect_signal(
          window, "notify::is-active",
          +[](GtkWindow* shown, GParamSpec*, gpointer) {
            // The property changes on losing focus too, so the hint is cleared only when the
            // window has become active.
            if (gtk_window_is_active(shown)) gtk_window_set_urgency_hint(shown, FALSE);
          },
          nullptr)),
      tab_messages_(messages.handle(
          kTabNotificationMessage, kTabNotificationParameters, [this](GVariant* parameters) -> GVariant* {
            // The & formats borrow the strings from `parameters`, so these pointers must not be
            // kept beyond this call.
            const char *kind = nullptr, *frame_id = nullptr, *title = nullptr, *body = nullptr, *tag = nullptr;
            guint64 document = 0, number = 0;
            g_variant_get(parameters, "(&s&stt&s&s&s)", &kind, &frame_id, &document, &number, &title, &body, &tag);
            on_tab_message(kind, frame_id, document, number, {title, body}, tag);
            return nullptr;
          })) {
  // A connection of its own rather than the process's shared one, which
  // ends the process when the bus goes away.
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  // Without an address bus_ stays empty, and send_due then leaves the latest record of a lane
  // held.
  if (!address) return;
  g_dbus_connection_new_for_address(address.get(),
                                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, cancellable_.get(), on_connected, this);
}

// Cancelling comes first, so that answers still under way find the cancellable cancelled and leave
// this object alone. Removing a timer also frees its Due. The withdrawals are not affected by the
// cancelling, since withdraw passes no cancellable.
DesktopNotifications::~DesktopNotifications() {
  g_cancellable_cancel(cancellable_.get());
  for (auto& [key, lane] : lanes_) {
    if (lane.source) g_source_remove(lane.source);
  }
  if (!bus_) return;
  for (Record& record : records_) withdraw(record);
  g_dbus_connection_signal_unsubscribe(bus_.get(), service_signals_);
  // The withdrawals leave before the connection goes.
  g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
}

void DesktopNotifications::on_connected(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
  GErrorPtr owned_error(error);
  // `data` may be used only after this check: the destructor is what cancels, so on a cancelled
  // connect it points to an object that no longer exists.
  if (!bus) return;  // cancelled (the window went) or no bus: nothing is shown
  auto* self = static_cast<DesktopNotifications*>(data);
  self->bus_.reset(bus);
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // No signal name is given here, so on_service_signal tells the signals apart itself.
  self->service_signals_ = g_dbus_connection_signal_subscribe(
      bus, nullptr, kService, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_service_signal, self, nullptr);
  // Whether the service reads markup in the body decides how it is escaped;
  // what waits meanwhile is sent once that is known.
  g_dbus_connection_call(bus, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                         G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, self->cancellable_.get(), on_capabilities, self);
}

void DesktopNotifications::on_capabilities(GObject* source, GAsyncResult* answer, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), answer, &error);
  GErrorPtr owned_error(error);
  // Only a cancelled call means that the object is gone. After another error, such as a timeout,
  // body_markup_ stays false and the waiting notifications go out with their bodies unescaped.
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<DesktopNotifications*>(data);
  if (reply) {
    GVariantIter* capabilities = nullptr;
    g_variant_get(reply, "(as)", &capabilities);
    const char* capability = nullptr;
    while (g_variant_iter_next(capabilities, "&s", &capability)) {
      if (g_strcmp0(capability, "body-markup") == 0) self->body_markup_ = true;
    }
    g_variant_iter_free(capabilities);
    g_variant_unref(reply);
  }
  // The keys are copied first because send_due ends in forget_done, which may erase lanes and
  // would break a loop over the map.
  std::vector<std::string> keys;
  for (const auto& [key, lane] : self->lanes_) keys.push_back(key);
  for (const std::string& key : keys) self->send_due(key);
}

void DesktopNotifications::on_tab_message(const std::string& kind, const std::string& frame_id, guint64 document,
                                          guint64 number, NotificationText text, std::string tag) {
  // Zero marks a record that has no page, so a message to show one needs both numbers. Of the
  // other kinds, "gone" withdraws all records of the document and "close" the one with the given
  // number; withdraw erases nothing, which keeps the loop valid.
  if (kind == "show" && document && number) {
    ask_for_attention();
    Record record;
    record.frame_id = frame_id;
    record.document = document;
    record.number = number;
    record.text = std::move(text);
    record.tag = std::move(tag);
    add(std::move(record));
    return;
  }
  for (Record& record : records_) {
    if (record.document != document || !document) continue;
    if (kind == "gone" || (kind == "close" && record.number == number)) withdraw(record);
  }
  forget_done();
}

void DesktopNotifications::tell_page(const Record& record, const char* kind) {
  // The launcher's own records have document 0 and no page to tell.
  if (!record.document) return;
  webkit_web_view_send_message_to_page(
      view_,
      webkit_user_message_new(kTabNotificationEvent,
                              g_variant_new(kTabNotificationEventParameters, record.document, record.number, kind)),
      nullptr, nullptr, nullptr);
}

gboolean DesktopNotifications::on_show(WebKitWebView*, WebKitNotification* notification, gpointer) {
  // Handled, so that the engine shows nothing of its own either.
  webkit_notification_close(notification);
  return TRUE;
}

// The handler gets no object, and on_show uses none, so it does not depend on the life of a
// DesktopNotifications.
void DesktopNotifications::refuse_engine_notifications(WebKitWebView* view) {
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show), nullptr);
}

// The record keeps an empty frame id and document 0: it goes into the lane "", and a click on it
// only presents the window.
void DesktopNotifications::notify(const NotificationText& text) {
  ask_for_attention();
  Record record;
  record.text = text;
  add(std::move(record));
}

// The hint stays set until the handler of notify::is-active clears it.
void DesktopNotifications::ask_for_attention() {
  if (gtk_window_get_urgency_hint(window_) || in_front()) return;
  gtk_window_set_urgency_hint(window_, TRUE);
}

bool DesktopNotifications::in_front() const {
  if (gtk_window_is_active(window_)) return true;
  // The user is in the launcher when one of its popups or dialogs is active.
  GList* windows = gtk_window_list_toplevels();
  bool found = false;
  for (GList* item = windows; item && !found; item = item->next) {
    auto* shown = GTK_WINDOW(item->data);
    found = gtk_window_get_transient_for(shown) == window_ && gtk_window_is_active(shown);
  }
  g_list_free(windows);
  return found;
}

// Compares addresses, so `record` must be the element in records_ itself; a copy would not count
// as held.
bool DesktopNotifications::is_held(const Record& record) const {
  auto lane = lanes_.find(record.frame_id);
  return lane != lanes_.end() && lane->second.held && &**lane->second.held == &record;
}

// Puts a record at the end of records_ and makes it the held one of its lane, then tries to send
// it. If A, B and C arrive untagged while the rate holds the lane back, B replaces A with folded 1
// and C replaces B with folded 2, so C alone is shown and counts the two before it.
void DesktopNotifications::add(Record record) {
  static guint64 next_serial = 0;
  record.owner = this;
  record.serial = ++next_serial;
  // Kept cut: a page may hand over megabytes.
  record.text = desktop_notification_text(record.text.title, record.text.body);
  // A notification with the tag of an earlier one of the same tab replaces it.
  if (!record.tag.empty()) {
    // This runs before the folding below: a held record with the same tag is let go by withdraw
    // and so is not counted as folded.
    for (Record& earlier : records_) {
      if (earlier.tag == record.tag && earlier.frame_id == record.frame_id) withdraw(earlier);
    }
  }
  // A copy, because the record is moved into the list before send_due needs the key.
  const std::string key = record.frame_id;
  Lane& lane = lanes_[key];
  if (lane.held) {
    // The one held back is folded into this one, the latest of its tab.
    record.folded = (*lane.held)->folded + 1;
    records_.erase(*lane.held);
    lane.held.reset();
  }
  records_.push_back(std::move(record));
  lane.held = std::prev(records_.end());
  forget_done();
  send_due(key);
}

void DesktopNotifications::send_due(const std::string& lane_key) {
  auto found = lanes_.find(lane_key);
  if (found == lanes_.end()) return;
  // The checks come before the rate is asked, so that nothing is taken from it when there is
  // nothing to send. A running timer calls send_due again itself.
  Lane& lane = found->second;
  // Until the service is known, the latest waits held back.
  if (!lane.held || !bus_ || lane.source) return;
  const auto now = NotificationRate::Clock::now();
  if (!lane.rate.take(now)) {
    struct Due {
      DesktopNotifications* self;
      std::string key;
    };
    // Rounded up, so that 1.2 ms becomes 2 ms and the timer does not fire before the rate is
    // ready.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(lane.rate.wait(now));
    lane.source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(wait.count()),
        +[](gpointer data) {
          const auto* due = static_cast<Due*>(data);
          auto lane_again = due->self->lanes_.find(due->key);
          // Must be zero before send_due runs, which would otherwise take the timer for still
          // running and return.
          if (lane_again != due->self->lanes_.end()) lane_again->second.source = 0;
          due->self->send_due(due->key);
          return G_SOURCE_REMOVE;
        },
        new Due{this, lane_key}, +[](gpointer data) { delete static_cast<Due*>(data); });
    return;
  }
  // The reference outlives the reset, as the record itself stays in records_. forget_done may
  // erase the lane, so `lane` must not be used after it.
  Record& record = **lane.held;
  lane.held.reset();
  send(record);
  forget_done();
}

void DesktopNotifications::send(Record& record) {
  const std::string title = record.text.title + notification_count_suffix(record.folded);
  const std::string body = body_markup_ ? escape_body_markup(record.text.body) : record.text.body;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Actions are a flat list of pairs, the key followed by its label.
  g_variant_builder_add(&actions, "s", kDefaultAction);
  g_variant_builder_add(&actions, "s", name_.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
  // Set before the answer is known, so that forget_done keeps a record withdrawn in between until
  // its id arrives.
  record.asked = true;
  auto* pending =
      new PendingNotify{this, GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable_.get()))), record.serial};
  g_dbus_connection_call(bus_.get(), kService, kPath, kService, "Notify",
                         g_variant_new("(susssasa{sv}i)", name_.c_str(), 0u, icon_.c_str(), title.c_str(), body.c_str(),
                                       &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_.get(),
                         on_notify_answer, pending);
}

void DesktopNotifications::on_notify_answer(GObject* source, GAsyncResult* answer, gpointer data) {
  std::unique_ptr<PendingNotify> pending(static_cast<PendingNotify*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), answer, &error);
  GErrorPtr owned_error(error);
  // Checked before `self` is touched, since a cancelled cancellable means the object has been
  // destroyed.
  if (g_cancellable_is_cancelled(pending->cancellable.get())) {
    if (reply) g_variant_unref(reply);
    return;
  }
  DesktopNotifications* self = pending->self;
  guint32 id = 0;
  if (reply) {
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
  }
  for (Record& record : self->records_) {
    if (record.serial != pending->serial) continue;
    record.desktop_id = id;
    // Closed by its page while the service was answering.
    if (record.withdrawn && id) self->withdraw(record);
    // Id 0 stands for a call that failed or timed out: nothing can be closed or clicked, so the
    // record is marked for forget_done to drop.
    if (!id) {
      record.withdrawn = true;
      record.asked = false;
    }
    break;
  }
  self->forget_done();
}

// Stops a record in whatever state it is. A held one leaves its lane and is not sent; one sent but
// not yet answered is only marked, and on_notify_answer calls this again once the id is there; a
// shown one is closed. The record is left in the list, so callers may loop over records_ and then
// call forget_done.
void DesktopNotifications::withdraw(Record& record) {
  record.withdrawn = true;
  if (is_held(record)) lanes_[record.frame_id].held.reset();
  if (!bus_ || !record.desktop_id) return;
  g_dbus_connection_call(bus_.get(), kService, kPath, kService, "CloseNotification",
                         g_variant_new("(u)", record.desktop_id), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                         nullptr, nullptr, nullptr);
  // With the id cleared, the service's NotificationClosed for this bubble finds no record, and the
  // page is not told of a closing that came from here.
  record.desktop_id = 0;
  record.asked = false;
}

void DesktopNotifications::forget_done() {
  // Withdrawn ones are kept only until the service has said their id.
  records_.remove_if([this](const Record& record) { return !is_held(record) && record.withdrawn && !record.asked; });
  while (records_.size() > kMaxRecords && !is_held(records_.front())) records_.pop_front();
  // A tab's lane goes once nothing of it waits and its rate is whole again.
  const auto now = NotificationRate::Clock::now();
  // A lane made again later starts with a new rate, so erasing one that had not recovered would
  // let its tab exceed the limit.
  std::erase_if(lanes_, [now](const auto& entry) {
    const Lane& lane = entry.second;
    return !lane.held && !lane.source && lane.rate.rested(now);
  });
}

// Returns null for ids that belong to no record here; id 0 is refused because records without an
// answer carry it.
DesktopNotifications::Record* DesktopNotifications::find_desktop(guint32 id) {
  for (Record& record : records_) {
    if (id && record.desktop_id == id) return &record;
  }
  return nullptr;
}

void DesktopNotifications::on_service_signal(GDBusConnection*, const char*, const char*, const char*,
                                             const char* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  guint32 id = 0;
  // The type is checked first because g_variant_get requires a format that matches the value.
  if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    Record* record = self->find_desktop(id);
    if (record && g_strcmp0(action, kDefaultAction) == 0) self->activate(*record);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    g_variant_get(parameters, "(uu)", &id, nullptr);
    if (Record* record = self->find_desktop(id)) {
      // The page is told while the record still exists; forget_done below removes it.
      self->tell_page(*record, "close");
      // Gone from the desktop: nothing is left to withdraw.
      record->desktop_id = 0;
      record->asked = false;
      record->withdrawn = true;
      self->forget_done();
    }
  }
}

void DesktopNotifications::activate(Record& record) {
  gtk_window_present(window_);
  if (!record.frame_id.empty()) page_api::show_tab_of_frame(view_, record.frame_id);
  // The page's own click handler runs as in a browser.
  tell_page(record, "click");
}

}  // namespace morv

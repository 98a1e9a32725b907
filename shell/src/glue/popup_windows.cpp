#include "popup_windows.h"

#include "app_origin.h"
#include "desktop_notifications.h"
#include "link_policy.h"
#include "page_host.h"
#include "page_prints.h"
#include "permissions.h"
#include "popup_size.h"
#include "text_bounds.h"
#include "window_shortcuts.h"

namespace morv {
namespace {

std::string host_of(const char* uri) {
  if (!uri) return {};
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return {};
  const char* host = g_uri_get_host(parsed);
  std::string text = host ? host : "";
  g_uri_unref(parsed);
  return text;
}

// The work area of the screen that shows `window`; 0 by 0 when unknown.
WindowSize work_area(GtkWindow* window) {
  // A window that is not realized yet has no GdkWindow, which gives the 0 by 0 answer.
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
  if (!shown) return {};
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(shown), shown);
  if (!monitor) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height};
}

// Responses keep their request in the decision itself, the other two types in its navigation
// action, so the type has to match the decision for the casts to hold. The returned text belongs
// to the request: use it while the decision is alive. May be null.
const char* request_uri(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  WebKitURIRequest* request = nullptr;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    request = webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  } else {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    request = webkit_navigation_action_get_request(action);
  }
  return request ? webkit_uri_request_get_uri(request) : nullptr;
}

// How long a window that its page opened blank waits to be sent somewhere.
constexpr guint kBlankWindowSeconds = 60;

}  // namespace

// A view that a page asked for: until its ready-to-show it is not known
// whether it becomes a popup window, a tab request, or a blank window that
// waits for its page to send it somewhere.
struct PopupWindows::Popup {
  enum class Kind { kPending, kWindow, kTab, kBlank };

  PopupWindows* owner = nullptr;
  GObjectPtr<WebKitWebView> view;
  std::string requested_uri;
  std::string requested_referrer;
  Kind kind = Kind::kPending;
  // The engine applies the page's window features to the new view right
  // after the create signal, before anything else happens to it; only then
  // does a new geometry mean the page asked for a size or a position.
  bool applying_features = true;
  bool sized = false;
  WindowSize requested;
  guint features_source = 0;
  guint drop_source = 0;
  guint blank_source = 0;
  GtkWindow* window = nullptr;
  // Decisions asked for before the kind was known.
  std::vector<std::pair<GObjectPtr<WebKitPolicyDecision>, WebKitPolicyDecisionType>> held;
  std::vector<SignalConnection> signals;
  SignalConnection window_signal;
  SignalConnection key_signal;
  std::unique_ptr<PagePrints> prints;

  ~Popup() {
    if (features_source) g_source_remove(features_source);
    if (drop_source) g_source_remove(drop_source);
    if (blank_source) g_source_remove(blank_source);
    for (auto& [decision, type] : held) webkit_policy_decision_ignore(decision.get());
    signals.clear();
    window_signal.disconnect();
    if (window) {
      gtk_widget_destroy(GTK_WIDGET(window));
    } else if (view && !gtk_widget_get_parent(GTK_WIDGET(view.get()))) {
      gtk_widget_destroy(GTK_WIDGET(view.get()));
    }
  }

  // Runs from the idle source or from ready(), whichever comes first; the second call does
  // nothing. Without a geometry change `requested` keeps its default.
  void end_features() {
    if (!applying_features) return;
    applying_features = false;
    if (features_source) g_source_remove(features_source);
    features_source = 0;
    if (!sized) return;
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view.get()), &geometry);
    requested = {geometry.width, geometry.height};
  }

  // The page closed its window, or its web process ended.
  void close() {
    // Destroying the window runs its destroy handler, which deletes this Popup, so nothing here
    // may be touched afterwards.
    if (window) {
      gtk_widget_destroy(GTK_WIDGET(window));
    } else {
      owner->drop_later(*this);
    }
  }

  void update_title() const {
    if (!window) return;
    const char* title = webkit_web_view_get_title(view.get());
    if (title && *title) {
      gtk_window_set_title(window, bounded_text(title, kTitleChars, 1).c_str());
      return;
    }
    // No title yet, or an empty one: the host stands in, taken from the requested address until
    // the view has one of its own.
    const char* uri = webkit_web_view_get_uri(view.get());
    gtk_window_set_title(window, host_of(uri ? uri : requested_uri.c_str()).c_str());
  }

  // The rules of a popup's own pages; false leaves the decision to the engine.
  bool decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) const {
    const char* uri = request_uri(decision, type);
    // Never the launcher's origin: a document of it must not exist outside the main view.
    if (uri && is_app_origin(uri)) {
      webkit_policy_decision_ignore(decision);
      return true;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      if (uri) owner->navigation_.open_new_window(uri, referrer_of(webkit_navigation_action_get_request(action)));
      return true;
    }
    if (!owner->navigation_.divert_link(action)) return false;
    webkit_policy_decision_ignore(decision);
    return true;
  }

  // A blank window is never shown and loads nothing but its empty
  // document: its page's first navigation of it goes where a link for a
  // new window would (a tab, the browser, the system's handler), with the
  // Referer that the engine gave it, and the window goes.
  bool send_blank(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    const char* uri = request_uri(decision, type);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_about_document(uri)) {
      return false;
    }
    webkit_policy_decision_ignore(decision);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return true;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    // Only a user's action hands a page's URI to another program.
    const bool system = uri && classify_link(uri, "") == LinkAction::kOpenWithSystem;
    if (uri && !is_app_origin(uri) && (!system || webkit_navigation_action_is_user_gesture(action))) {
      owner->navigation_.open_new_window(uri, referrer_of(request));
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) owner->drop_later(*this);
    return true;
  }
};

PopupWindows::PopupWindows(GtkWindow* parent, WebKitWebView* main_view, Navigation& navigation)
    : parent_(parent), navigation_(navigation), create_signal_(connect_signal(main_view, "create", on_create, this)) {}

PopupWindows::~PopupWindows() {
  // Cut first, so that no new popup joins the list while it is being emptied.
  create_signal_.disconnect();
  // Each popup cuts its own signals before its window goes, so none calls back here.
  auto popups = std::move(popups_);
  popups.clear();
}

// Popups still pending and those turned into tab requests have no window and are skipped. The
// order is that of creation, not of showing, and the pointers are borrowed.
std::vector<PopupWindows::Shown> PopupWindows::shown() const {
  std::vector<Shown> windows;
  for (const auto& popup : popups_) {
    if (popup->window) windows.push_back({popup->window, popup->view.get()});
  }
  return windows;
}

GtkWidget* PopupWindows::on_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<PopupWindows*>(data);
  auto owned = std::make_unique<Popup>();
  Popup* raw = owned.get();
  raw->owner = self;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  raw->requested_uri = uri ? uri : "";
  raw->requested_referrer = referrer_of(request);
  // Related, so that the page keeps its opener; no bridge, no user scripts of its own.
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "user-content-manager", content.get(), nullptr));
  raw->view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
  treat_documents_as_secure(view);
  Permissions::watch_popup(view);
  DesktopNotifications::refuse_engine_notifications(view);

  auto& signals = raw->signals;
  signals.push_back(connect_signal(
      webkit_web_view_get_window_properties(view), "notify::geometry",
      +[](GObject*, GParamSpec*, gpointer p) {
        auto* popup = static_cast<Popup*>(p);
        if (popup->applying_features) popup->sized = true;
      },
      raw));
  raw->features_source = g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer p) -> gboolean {
        auto* popup = static_cast<Popup*>(p);
        popup->features_source = 0;
        popup->end_features();
        return G_SOURCE_REMOVE;
      },
      raw, nullptr);
  signals.push_back(connect_signal(
      view, "ready-to-show",
      +[](WebKitWebView*, gpointer p) {
        auto* popup = static_cast<Popup*>(p);
        popup->owner->ready(*popup);
      },
      raw));
  signals.push_back(connect_signal(
      view, "decide-policy",
      +[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer p) -> gboolean {
        auto* popup = static_cast<Popup*>(p);
        switch (popup->kind) {
          case Popup::Kind::kPending:
            popup->held.emplace_back(WEBKIT_POLICY_DECISION(g_object_ref(decision)), type);
            return TRUE;
          case Popup::Kind::kTab:
            webkit_policy_decision_ignore(decision);
            return TRUE;
          case Popup::Kind::kWindow:
            return popup->decide(decision, type);
          case Popup::Kind::kBlank:
            return popup->send_blank(decision, type);
        }
        return FALSE;
      },
      raw));
  signals.push_back(connect_signal(
      view, "close", +[](WebKitWebView*, gpointer p) { static_cast<Popup*>(p)->close(); }, raw));
  // Without its page the window would stay empty.
  signals.push_back(connect_signal(
      view, "web-process-terminated",
      +[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer p) { static_cast<Popup*>(p)->close(); }, raw));
  auto retitle = +[](GObject*, GParamSpec*, gpointer p) { static_cast<Popup*>(p)->update_title(); };
  signals.push_back(connect_signal(view, "notify::title", retitle, raw));
  signals.push_back(connect_signal(view, "notify::uri", retitle, raw));
  // A popup's page may open windows too.
  signals.push_back(connect_signal(view, "create", on_create, self));

  self->popups_.push_back(std::move(owned));
  return GTK_WIDGET(view);
}

void PopupWindows::ready(Popup& popup) {
  // The context menu's new window is shown twice.
  if (popup.kind != Popup::Kind::kPending) return;
  popup.end_features();
  WebKitWindowProperties* properties = webkit_web_view_get_window_properties(popup.view.get());
  const bool bars_off = !webkit_window_properties_get_locationbar_visible(properties) ||
                        !webkit_window_properties_get_menubar_visible(properties) ||
                        !webkit_window_properties_get_statusbar_visible(properties) ||
                        !webkit_window_properties_get_scrollbars_visible(properties) ||
                        !webkit_window_properties_get_resizable(properties);
  auto held = std::move(popup.held);
  if (popup.sized || bars_off) {
    popup.kind = Popup::Kind::kWindow;
    show_window(popup);
    for (auto& [decision, type] : held) {
      if (!popup.decide(decision.get(), type)) webkit_policy_decision_use(decision.get());
    }
    return;
  }
  const std::string& uri = popup.requested_uri;
  if (uri.empty() || uri == "about:blank") {
    popup.kind = Popup::Kind::kBlank;
    for (auto& [decision, type] : held) {
      if (!popup.send_blank(decision.get(), type)) webkit_policy_decision_use(decision.get());
    }
    // One that is never sent anywhere goes unseen.
    popup.blank_source = g_timeout_add_seconds(
        kBlankWindowSeconds,
        +[](gpointer p) -> gboolean {
          auto* blank = static_cast<Popup*>(p);
          blank->blank_source = 0;
          blank->owner->drop_later(*blank);
          return G_SOURCE_REMOVE;
        },
        &popup);
    return;
  }
  popup.kind = Popup::Kind::kTab;
  for (auto& [decision, type] : held) webkit_policy_decision_ignore(decision.get());
  webkit_web_view_stop_loading(popup.view.get());
  navigation_.open_new_window(uri, popup.requested_referrer);
  drop_later(popup);
}

void PopupWindows::show_window(Popup& popup) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  popup.window = window;
  gtk_window_set_transient_for(window, parent_);
  gtk_window_set_destroy_with_parent(window, TRUE);
  const WindowSize size = popup_size(popup.requested, work_area(parent_));
  gtk_window_set_default_size(window, size.width, size.height);
  popup.update_title();
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(popup.view.get()));
  popup.window_signal = connect_signal(
      window, "destroy",
      +[](GtkWidget*, gpointer p) {
        auto* closed = static_cast<Popup*>(p);
        closed->window = nullptr;
        closed->owner->forget(*closed);
      },
      &popup);
  popup.prints = std::make_unique<PagePrints>(popup.view.get());
  // The print key prints the popup's own page; the engine has none. After
  // the page, which may take the key itself (see WindowShortcuts).
  popup.key_signal = connect_signal_after(
      window, "key-press-event",
      +[](GtkWidget* shown, GdkEventKey* event, gpointer p) -> gboolean {
        const auto shortcut = shortcut_of(event);
        if (!shortcut || shortcut->action != "print") return FALSE;
        GObjectPtr<WebKitPrintOperation> print(webkit_print_operation_new(static_cast<Popup*>(p)->view.get()));
        webkit_print_operation_run_dialog(print.get(), GTK_WINDOW(shown));
        return TRUE;
      },
      &popup);
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_widget_grab_focus(GTK_WIDGET(popup.view.get()));
}

void PopupWindows::drop_later(Popup& popup) {
  // One pending drop is enough, for instance when a page closes itself after its view became a tab
  // request.
  if (popup.drop_source) return;
  popup.drop_source = g_idle_add(
      +[](gpointer p) -> gboolean {
        auto* dropped = static_cast<Popup*>(p);
        dropped->drop_source = 0;
        dropped->owner->forget(*dropped);
        return G_SOURCE_REMOVE;
      },
      &popup);
}

void PopupWindows::forget(Popup& popup) {
  for (auto it = popups_.begin(); it != popups_.end(); ++it) {
    if (it->get() != &popup) continue;
    // Taken out before the erase, so that the destructor runs on a list already in order.
    std::unique_ptr<Popup> owned = std::move(*it);
    popups_.erase(it);
    return;  // `owned` goes here, after the list no longer holds it
  }
}

}  // namespace morv

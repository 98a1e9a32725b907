/*
 * Handles a web view's surroundings: shortcut keys, links that want a new window, downloads, and
 * reloads after the web process ends. The constructor connects three signals with the object
 * itself as their data, and the static handlers cast it back. Shortcuts and links first go to a
 * function of the page, and the answer, which arrives later, decides what is done natively.
 * Downloads run the other way: the native side picks the file and then tells the page how it
 * ended. The reload timer and the download handlers use the object directly, so neither may
 * outlive it.
 */
#include "window_actions.h"

#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <cstring>

#include "download_name.h"
#include "link_policy.h"
#include "page_calls.h"
#include "shortcuts.h"

namespace morv {
namespace {

// Zooming in multiplies by this and zooming out divides by it, so one undoes the other away from
// the limits: 1.0 to 1.1 and back.
constexpr double kZoomStep = 1.1;

// Opens `uri` with the system's handler, over the window that shows `view`.
void show_uri(WebKitWebView* view, const std::string& uri) {
  // A widget that is in no window gets itself or another non-window as its toplevel, hence the
  // type check; the URI is then opened without a parent.
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(parent, uri.c_str(), GDK_CURRENT_TIME, &error)) {
    g_warning("cannot open %s: %s", uri.c_str(), error->message);
    g_error_free(error);
  }
}

void apply_zoom(WebKitWebView* view, const std::string& action) {
  // The level stays between 0.3 and 5.0: zooming in from 4.8 would give 5.28 and is held at 5.0.
  // An action with another name changes nothing.
  const double level = webkit_web_view_get_zoom_level(view);
  if (action == "zoom-in") webkit_web_view_set_zoom_level(view, std::min(level * kZoomStep, 5.0));
  if (action == "zoom-out") webkit_web_view_set_zoom_level(view, std::max(level / kZoomStep, 0.3));
  if (action == "zoom-reset") webkit_web_view_set_zoom_level(view, 1.0);
}

// The download's own record of the file it wrote, for the user's message.
std::string download_file_name(WebKitDownload* download) {
  // No destination has been set if the download failed before one was chosen; the name is then
  // empty.
  const char* destination = webkit_download_get_destination(download);
  if (!destination) return {};
  // Decodes the file URI, so that "a%20b.pdf" is reported as "a b.pdf". What cannot be converted
  // falls back to the last part of the raw destination.
  GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
  GCharPtr base(g_path_get_basename(path ? path.get() : destination));
  return base.get();
}

}  // namespace

WindowActions::WindowActions(GtkWindow* window, WebKitWebView* view, WebKitWebContext* context,
                             std::string launcher_url)
    : view_(view), launcher_url_(std::move(launcher_url)) {
  // The handler runs before the window passes the key to the focused widget, so returning TRUE
  // from it keeps the key from the web page.
  key_signal_ = SignalConnection(window, g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), this));
  crash_signal_ = SignalConnection(
      view, g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this));
  download_signal_ =
      SignalConnection(context, g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this));
}

WindowActions::~WindowActions() {
  // The pending timer holds a bare pointer to this object and would fire on freed memory if it
  // were left in place.
  if (reload_source_) g_source_remove(reload_source_);
}

gboolean WindowActions::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<WindowActions*>(data);
  const guint state = event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  const KeyPress key{event->keyval, (state & GDK_CONTROL_MASK) != 0, (state & GDK_SHIFT_MASK) != 0,
                     (state & GDK_MOD1_MASK) != 0};
  const auto shortcut = match_shortcut(key);
  if (!shortcut) return FALSE;
  // The page knows whether the workspace is shown; zooming is the view's.
  WebKitWebView* view = self->view_;
  const std::string action = shortcut->action;
  // The call is asynchronous, so a matched key is consumed before the page has answered, even if
  // the page then does nothing with it. Zoom is applied when the answer is exactly the string
  // "zoom"; a failed call leaves the level alone.
  call_page_function(view, "workspaceShortcut", Json::array({action, shortcut->tab}),
                     [view, action](Result<Json> handled) {
                       if (handled && handled.value() == Json("zoom")) apply_zoom(view, action);
                     });
  return TRUE;
}

void WindowActions::open_new_window(const std::string& url) {
  // The answer may come after the window has gone, so the callback holds
  // what it needs itself; the view stays alive until the call has finished.
  WebKitWebView* view = view_;
  // The server's origin is the page's base URL, set once it connects.
  call_page_function(view, "baseUrl", Json::array(), [view, url, open = open_uri_](Result<Json> base) {
    // A failed call or an answer that is not a string counts as an empty base URL, and the link is
    // still classified.
    const std::string base_url = base && base.value().is_string() ? base.value().get<std::string>() : "";
    switch (classify_link(url, base_url)) {
      case LinkAction::kOpenTab:
        call_page_function(view, "openLinkTab", Json::array({url}));
        break;
      case LinkAction::kOpenInBrowser:
      case LinkAction::kOpenWithSystem:
        // This is the opener as it was when the link was asked for; setting another one meanwhile
        // does not affect this link.
        if (open) {
          open(url);
        } else {
          show_uri(view, url);
        }
        break;
      case LinkAction::kRefuse:
        break;
    }
  });
}

bool WindowActions::is_attachment(WebKitResponsePolicyDecision* decision) {
  // A type the engine cannot display is saved whatever its headers say. Otherwise the
  // Content-Disposition header decides, compared without regard to case; a response without HTTP
  // headers is shown.
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (!headers) return false;
  char* disposition = nullptr;
  const bool parsed = soup_message_headers_get_content_disposition(headers, &disposition, nullptr);
  const bool attachment = parsed && disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

void WindowActions::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                              gpointer data) {
  auto* self = static_cast<WindowActions*>(data);
  // A termination requested through the API is deliberate and gets no reload. With a reload
  // already pending, a second timer would overwrite the stored id, and the destructor could no
  // longer cancel the first.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || self->reload_source_) return;
  const auto delay = self->backoff_.next_delay(CrashBackoff::Clock::now());
  g_warning("the web process ended unexpectedly; reloading in %lld ms", static_cast<long long>(delay.count()));
  self->reload_source_ = g_timeout_add(static_cast<guint>(delay.count()), [](gpointer p) {
    auto* actions = static_cast<WindowActions*>(p);
    // Cleared before loading, because returning G_SOURCE_REMOVE ends this source: a stale id would
    // make the next crash look as if its reload were already pending, and the destructor would
    // remove a source that no longer exists.
    actions->reload_source_ = 0;
    webkit_web_view_load_uri(actions->view_, actions->launcher_url_.c_str());
    return G_SOURCE_REMOVE;
  }, self);
}

std::string WindowActions::download_folder() const {
  if (!download_folder_.empty()) return download_folder_;
  // GLib returns null when the user has no download directory configured; "Downloads" in the home
  // directory is used then.
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
  GCharPtr fallback(g_build_filename(g_get_home_dir(), "Downloads", nullptr));
  return fallback.get();
}

void WindowActions::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<WindowActions*>(data);
  // The signal belongs to the context, which other views can share; their downloads are not
  // handled here.
  if (webkit_download_get_web_view(download) != self->view_) return;
  self->watch_download(download);
}

void WindowActions::watch_download(WebKitDownload* download) {
  // The name is checked before the file is written, so another program could create the same file
  // in between. The download then fails instead of replacing it.
  webkit_download_set_allow_overwrite(download, FALSE);
  WatchedDownload& watched = downloads_.emplace_back();
  // The signal only lends the download, so the list takes a reference of its own.
  watched.download.reset(WEBKIT_DOWNLOAD(g_object_ref(download)));
  const gulong destination = g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer p) -> gboolean {
                     auto* self = static_cast<WindowActions*>(p);
                     const std::string folder = self->download_folder();
                     g_mkdir_with_parents(folder.c_str(), 0700);
                     // The suggested name comes from outside and is null in some cases, so it goes
                     // through safe_file_name before it is joined to the folder; unique_path then
                     // tests candidates against the files that exist.
                     const std::string path = unique_path(folder, safe_file_name(suggested ? suggested : ""),
                                                          [](const std::string& candidate) {
                                                            return g_file_test(candidate.c_str(), G_FILE_TEST_EXISTS);
                                                          });
                     GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
                     webkit_download_set_destination(d, uri.get());
                     return TRUE;
                   }),
                   this);
  const gulong failed = g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError* error, gpointer p) {
                     // WebKit emits "finished" after "failed" as well. The mark on the download
                     // lets the later handler stay silent, so the user is not told of a success
                     // after the failure.
                     g_object_set_data(G_OBJECT(d), "morv-failed", GINT_TO_POINTER(1));
                     static_cast<WindowActions*>(p)->notify_download("failed", download_file_name(d),
                                                                     error ? error->message : "");
                   }),
                   this);
  const gulong finished = g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer p) {
                     if (g_object_get_data(G_OBJECT(d), "morv-failed")) return;
                     static_cast<WindowActions*>(p)->notify_download("finished", download_file_name(d), "");
                   }),
                   this);
  // Cut before the window goes, even while the download still runs.
  watched.destination = SignalConnection(download, destination);
  watched.failed = SignalConnection(download, failed);
  watched.finished = SignalConnection(download, finished);
}

void WindowActions::notify_download(const std::string& outcome, const std::string& name, const std::string& reason) {
  // The name may be empty, and the reason is empty for a finished download. The page's answer is
  // not used.
  call_page_function(view_, "showDownloadResult", Json::array({outcome, name, reason}));
}

}  // namespace morv

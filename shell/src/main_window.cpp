/*
 * Builds the main window around a web view and keeps the launcher page alone in its top frame.
 * Creation runs from the private folders through the web context, bridge and view to the GTK
 * window, and loads the page last. A unique_ptr holds the half-built object, so an early error
 * return frees it; later the window's "destroy" signal deletes it. The policy and drag handlers
 * are connected before the load, so they cover the first document too.
 */
#include "main_window.h"

#include <cerrno>
#include <cstring>

#include "app_icon.h"
#include "page_host.h"

namespace morv {
namespace {

std::string user_folder(const char* base, const AppSettings& settings) {
  GCharPtr path(g_build_filename(base, std::string(settings.identifier).c_str(), nullptr));
  return path.get();
}

// A folder that exists counts as success and keeps its mode: 0700 applies only to folders made
// here.
Result<void> make_private_folder(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
    // Saved first, since building the message could change errno.
    const int error = errno;
    return Error{"cannot create the folder " + path + ": " + std::strerror(error)};
  }
  return {};
}

// The launcher page stays in the top-level frame: a framed page that tries
// `top.location = ...` or a link with target="_top" is stopped before the new
// document replaces it, and the app-private origin's documents never load in
// a frame, where they would be of the same origin as the launcher page.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* actions = static_cast<WindowActions*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No second window: the link opens as a tab or outside the launcher.
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The decision is settled here and TRUE returned below, so WebKit's default handler does not
    // decide it again.
    webkit_policy_decision_ignore(decision);
    if (uri) actions->open_new_window(uri);
    return TRUE;
  }
  // Navigation actions are left to WebKit's default. The test below needs the main-frame flag,
  // which the response decision carries.
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
  const char* uri = webkit_uri_request_get_uri(request);
  const bool app_document = uri && is_app_origin(uri);
  const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response_decision);
  // The two flags must agree. The launcher page gives true and true and a framed web page false
  // and false, so both pass; a web page in the top frame (true, false) or an app document in a
  // frame (false, true) is dropped. A missing address counts as not of the app.
  if (main_frame != app_document) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // By now a main-frame response can only be an app document, so just the frames' responses are
  // tested for a download.
  if (!main_frame && WindowActions::is_attachment(response_decision)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  return FALSE;
}

// Files dragged in from other programs are taken by the shell: WebKit never
// sees the drag, so neither the launcher page nor a framed page receives it.
// Drags that start inside the view keep working.
bool is_outside_drag(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_outside_drag(context)) return FALSE;
  // Action 0 tells the source that nothing can be dropped here. TRUE then ends the emission before
  // the view's own handler runs.
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_outside_drag(context)) return FALSE;
  // The first FALSE reports a failed drop, the second tells the source not to delete its data.
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

// This signal has no return value to stop it with, so the emission is stopped by name to keep the
// view's own handler from running.
void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
  if (is_outside_drag(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData*, guint,
                           guint, gpointer) {
  if (is_outside_drag(context)) g_signal_stop_emission_by_name(widget, "drag-data-received");
}

}  // namespace

SiteDataPaths default_site_data_paths(const AppSettings& settings) {
  return {user_folder(g_get_user_data_dir(), settings), user_folder(g_get_user_cache_dir(), settings)};
}

// The caller owns the returned reference. Pixels are four bytes each with alpha last, so a size of
// 32 gives rows of 128 bytes and 4096 bytes in all; draw_app_icon() must deliver that many.
GdkPixbuf* make_default_icon(const AppSettings& settings) {
  const int size = settings.icon_size;
  std::vector<std::uint8_t> pixels = draw_app_icon(size);
  // g_bytes_new() copies the pixels, so the pixbuf stays valid after the vector is gone.
  GBytesPtr bytes(g_bytes_new(pixels.data(), pixels.size()));
  return gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4);
}

Result<MainWindow*> MainWindow::create(GtkApplication* app, const AppSettings& settings,
                                       const CommandTable& commands, const Environment& environment,
                                       const SiteDataPaths& paths,
                                       const std::function<void(MainWindow&)>& before_load) {
  for (const std::string& folder : {paths.data_dir, paths.cache_dir}) {
    if (auto made = make_private_folder(folder); !made) return Error{made.error()};
  }

  // The constructor is private, which std::make_unique could not reach.
  std::unique_ptr<MainWindow> self(new MainWindow());
  GObjectPtr<WebKitWebsiteDataManager> data_manager(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", paths.data_dir.c_str(),
                   "base-cache-directory", paths.cache_dir.c_str(), nullptr)));
  self->context_.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  // Local storage survives through the data folders; cookies need a store of their own.
  GCharPtr cookie_file(g_build_filename(paths.data_dir.c_str(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(self->context_.get()),
                                               cookie_file.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  register_page_host(self->context_.get());

  self->content_manager_.reset(webkit_user_content_manager_new());
  if (settings.global_bridge) {
    try {
      self->bridge_ = std::make_unique<Bridge>(self->content_manager_.get(), commands,
                                               AppContext{settings, environment});
    } catch (const std::exception& error) {
      // A throwing bridge becomes an ordinary error result, and self releases the context and
      // content manager made so far.
      return Error{error.what()};
    }
  }

  // Both properties can be set only at construction, so the context and the content manager must
  // exist before the view.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->context_.get(),
                                            "user-content-manager", self->content_manager_.get(), nullptr));
  WebKitSettings* view_settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(view_settings, FALSE);
  // A window made with the application keeps its main loop running until the window is closed;
  // without one, the caller has to run a loop.
  GtkWidget* window = app ? gtk_application_window_new(app) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  self->actions_ = std::make_unique<WindowActions>(GTK_WINDOW(window), view, self->context_.get(),
                                                   std::string(kLauncherUrl));
  // The handler borrows the pointer; the MainWindow keeps ownership of the actions.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), self->actions_.get());
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
  if (self->bridge_) self->bridge_->attach(view);

  gtk_window_set_title(GTK_WINDOW(window), std::string(settings.main_window_title).c_str());
  gtk_window_set_role(GTK_WINDOW(window), std::string(settings.main_window_label).c_str());
  // The size applies once the user leaves the maximized state that is set next.
  gtk_window_set_default_size(GTK_WINDOW(window), settings.main_window_width, settings.main_window_height);
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_window_set_decorated(GTK_WINDOW(window), TRUE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  self->window_ = GTK_WINDOW(window);
  // The container took the view's floating reference above; this one is the MainWindow's own.
  self->view_.reset(WEBKIT_WEB_VIEW(g_object_ref(view)));
  // From here until "destroy" is connected nothing owns the object, so no return may come between.
  MainWindow* raw = self.release();
  // The window owns the rest: when it is destroyed, while its children still
  // exist, the handlers, the bridge and the web context go too.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                     delete static_cast<MainWindow*>(p);
                   }),
                   raw);

  // Ownership is settled and no page is loading yet, so what the callback installs is in place for
  // the first document.
  if (before_load) before_load(*raw);
  webkit_web_view_load_uri(view, std::string(kLauncherUrl).c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return raw;
}

// Fields go in reverse order of declaration: actions, bridge, view, content manager, then context.
// Reordering them in the class changes this.
MainWindow::~MainWindow() = default;

}  // namespace morv

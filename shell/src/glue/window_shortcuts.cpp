#include "window_shortcuts.h"

#include <string>

#include "app_origin.h"
#include "page_api.h"
#include "zoom_level.h"

namespace morv {
namespace {

double read_zoom_level(const std::string& path) {
  // Only a plain file: opening a FIFO put there would block the start.
  if (path.empty() || !g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return kDefaultZoom;
  gchar* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return kDefaultZoom;
  const double level = parse_zoom_level(std::string_view(text, length));
  g_free(text);
  return level;
}

// Written through a temporary file and a rename, so that a crash leaves the
// old level or the new one. A failure only loses the level for the next start.
void write_zoom_level(const std::string& path, double level) {
  if (path.empty()) return;
  const std::string text = format_zoom_level(level);
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  g_file_replace_contents(file.get(), text.data(), text.size(), nullptr, FALSE, G_FILE_CREATE_PRIVATE, nullptr, nullptr,
                          nullptr);
}

void toggle_fullscreen(GtkWindow* window) {
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
  if (shown && (gdk_window_get_state(shown) & GDK_WINDOW_STATE_FULLSCREEN)) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}

}  // namespace

std::optional<Shortcut> shortcut_of(const GdkEventKey* event) {
  const guint state = event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  return match_shortcut(KeyPress{event->keyval, (state & GDK_CONTROL_MASK) != 0, (state & GDK_SHIFT_MASK) != 0,
                                 (state & GDK_MOD1_MASK) != 0});
}

WindowShortcuts::WindowShortcuts(GtkWindow* window, WebKitWebView* view, std::string zoom_file)
    : window_(window),
      view_(view),
      zoom_file_(std::move(zoom_file)),
      key_signal_(connect_signal(window, "key-press-event", on_key_press, this)),
      // After the window's own handler, which gives the key to the focused
      // widget: the web view, which hands it to the page, and which the
      // engine gives the key again if the page left it alone, to pass on.
      left_key_signal_(connect_signal_after(window, "key-press-event", on_key_left_to_window, this)) {
  const double level = read_zoom_level(zoom_file_);
  webkit_web_view_set_zoom_level(view_, level);
  show_zoom(level);
}

WindowShortcuts::~WindowShortcuts() {
  if (launcher_scale_) {
    webkit_user_content_manager_remove_style_sheet(webkit_web_view_get_user_content_manager(view_),
                                                   launcher_scale_.get());
  }
}

gboolean WindowShortcuts::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<WindowShortcuts*>(data);
  const auto shortcut = shortcut_of(event);
  if (!shortcut || page_goes_first(*shortcut)) return FALSE;
  if (shortcut->action == "fullscreen") {
    toggle_fullscreen(self->window_);
  } else {
    self->hand_to_page(*shortcut);
  }
  return TRUE;
}

gboolean WindowShortcuts::on_key_left_to_window(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<WindowShortcuts*>(data);
  const auto shortcut = shortcut_of(event);
  if (!shortcut || !page_goes_first(*shortcut)) return FALSE;
  self->hand_to_page(*shortcut);
  return TRUE;
}

void WindowShortcuts::hand_to_page(const Shortcut& shortcut) {
  const std::string action = shortcut.action;
  if (action == "print" && print_) print_();
  // The answer may come after this object is gone.
  page_api::workspace_shortcut(view_, action, shortcut.tab,
                               [this, action, alive = std::weak_ptr<bool>(alive_), find = find_](Result<Json> handled) {
                                 if (!handled || alive.expired()) return;
                                 if (handled.value() == Json("zoom")) zoom(action);
                                 if (handled.value() == Json("find") && find) find(action);
                               });
}

void WindowShortcuts::zoom(const std::string& action) {
  const double level = next_zoom_level(webkit_web_view_get_zoom_level(view_), action);
  webkit_web_view_set_zoom_level(view_, level);
  show_zoom(level);
  write_zoom_level(zoom_file_, level);
}

// The engine zooms every document of the view; the launcher page's own root
// is zoomed by the inverse, which leaves the frames' pages at the level
// (the engine does not carry an element's zoom into the document of a frame).
void WindowShortcuts::show_zoom(double level) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  if (launcher_scale_) webkit_user_content_manager_remove_style_sheet(manager, launcher_scale_.get());
  const std::string launcher_pages = std::string(kAppOrigin) + "/*";
  const char* allowed[] = {launcher_pages.c_str(), nullptr};
  launcher_scale_.reset(webkit_user_style_sheet_new(launcher_scale_style(level).c_str(),
                                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER,
                                                    allowed, nullptr));
  webkit_user_content_manager_add_style_sheet(manager, launcher_scale_.get());
}

}  // namespace morv

#include "window_shortcuts.h"

#include <string>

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

// Applies a zoom key to the view and keeps the new level.
void zoom(WebKitWebView* view, const std::string& zoom_file, const std::string& action) {
  const double level = next_zoom_level(webkit_web_view_get_zoom_level(view), action);
  webkit_web_view_set_zoom_level(view, level);
  write_zoom_level(zoom_file, level);
}

}  // namespace

std::optional<Shortcut> shortcut_of(const GdkEventKey* event) {
  const guint state = event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  return match_shortcut(KeyPress{event->keyval, (state & GDK_CONTROL_MASK) != 0, (state & GDK_SHIFT_MASK) != 0,
                                 (state & GDK_MOD1_MASK) != 0});
}

WindowShortcuts::WindowShortcuts(GtkWindow* window, WebKitWebView* view, std::string zoom_file)
    : view_(view),
      zoom_file_(std::move(zoom_file)),
      key_signal_(connect_signal(window, "key-press-event", on_key_press, this)) {
  webkit_web_view_set_zoom_level(view_, read_zoom_level(zoom_file_));
}

gboolean WindowShortcuts::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<WindowShortcuts*>(data);
  const auto shortcut = shortcut_of(event);
  if (!shortcut) return FALSE;
  WebKitWebView* view = self->view_;
  const std::string action = shortcut->action;
  if (action == "print" && self->print_) self->print_();
  // The answer may come after this object is gone: it takes copies.
  page_api::workspace_shortcut(view, action, shortcut->tab,
                               [view, action, zoom_file = self->zoom_file_, find = self->find_](Result<Json> handled) {
                                 if (handled && handled.value() == Json("zoom")) zoom(view, zoom_file, action);
                                 if (handled && handled.value() == Json("find") && find) find(action);
                               });
  return TRUE;
}

}  // namespace morv

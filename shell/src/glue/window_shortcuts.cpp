#include "window_shortcuts.h"

#include <algorithm>
#include <string>

#include "page_api.h"
#include "shortcuts.h"

namespace morv {
namespace {

constexpr double kZoomStep = 1.1;

void apply_zoom(WebKitWebView* view, const std::string& action) {
  const double level = webkit_web_view_get_zoom_level(view);
  if (action == "zoom-in") webkit_web_view_set_zoom_level(view, std::min(level * kZoomStep, 5.0));
  if (action == "zoom-out") webkit_web_view_set_zoom_level(view, std::max(level / kZoomStep, 0.3));
  if (action == "zoom-reset") webkit_web_view_set_zoom_level(view, 1.0);
}

}  // namespace

WindowShortcuts::WindowShortcuts(GtkWindow* window, WebKitWebView* view)
    : view_(view), key_signal_(connect_signal(window, "key-press-event", on_key_press, this)) {}

gboolean WindowShortcuts::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<WindowShortcuts*>(data);
  const guint state = event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  const KeyPress key{event->keyval, (state & GDK_CONTROL_MASK) != 0, (state & GDK_SHIFT_MASK) != 0,
                     (state & GDK_MOD1_MASK) != 0};
  const auto shortcut = match_shortcut(key);
  if (!shortcut) return FALSE;
  WebKitWebView* view = self->view_;
  const std::string action = shortcut->action;
  page_api::workspace_shortcut(view, action, shortcut->tab, [view, action, find = self->find_](Result<Json> handled) {
    if (handled && handled.value() == Json("zoom")) apply_zoom(view, action);
    if (handled && handled.value() == Json("find") && find) find(action);
  });
  return TRUE;
}

}  // namespace morv

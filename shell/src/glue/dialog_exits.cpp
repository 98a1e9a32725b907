#include "dialog_exits.h"

#include "page_api.h"
#include "tab_protocol.h"
#include "window_shortcuts.h"

namespace morv {
namespace {

constexpr const char* kTabKey = "morv-dialog-tab";
// How often, and how many times, a close waits for the dialogs it
// cancelled to be gone (the print dialog ends in a loop of its own).
constexpr guint kCloseRetryMs = 20;
constexpr int kCloseTries = 100;

bool holds_input(const GdkEvent* event) {
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
      return true;
    default:
      return false;
  }
}

// Answers a dialog as its Cancel (or Escape) would.
void cancel(GtkWidget* dialog) {
  if (GTK_IS_DIALOG(dialog))
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  else
    gtk_widget_destroy(dialog);
}

}  // namespace

DialogExits::DialogExits(GtkWindow* window, WebKitWebView* view, ViewMessages& messages)
    : window_(window),
      view_(view),
      window_input_(connect_signal(window, "event", on_input, this)),
      view_input_(connect_signal(view, "event", on_input, this)),
      delete_signal_(connect_signal(window, "delete-event", on_delete, this)),
      load_signal_(connect_signal(
          view, "load-changed",
          +[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
            // A new life of the launcher page numbers its tabs afresh.
            if (event == WEBKIT_LOAD_STARTED) static_cast<DialogExits*>(self)->closing_.clear();
          },
          this)),
      page_dialogs_(
          messages.handle(kPageDialogMessage, kPageDialogParameters, [this](GVariant* parameters) -> GVariant* {
            const char* kind = nullptr;
            const char* tab = nullptr;
            g_variant_get(parameters, "(&s&s)", &kind, &tab);
            (g_strcmp0(kind, "print") == 0 ? next_print_tab_ : next_dialog_tab_) = tab;
            return nullptr;
          })) {
  key_hook_ = g_signal_add_emission_hook(g_signal_lookup("key-press-event", GTK_TYPE_WIDGET), 0, on_key, this, nullptr);
  show_hook_ = g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0, on_show, this, nullptr);
}

DialogExits::~DialogExits() {
  g_signal_remove_emission_hook(g_signal_lookup("key-press-event", GTK_TYPE_WIDGET), key_hook_);
  g_signal_remove_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), show_hook_);
  if (close_retry_) g_source_remove(close_retry_);
}

void DialogExits::tag(GtkWidget* dialog, const std::string& tab) {
  g_object_set_data_full(G_OBJECT(dialog), kTabKey, g_strdup(tab.c_str()), g_free);
}

std::string DialogExits::take_tab(const std::string& kind) {
  return std::exchange(kind == "print" ? next_print_tab_ : next_dialog_tab_, std::string());
}

GList* DialogExits::dialogs_up() const {
  GList* up = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it; it = it->next) {
    GtkWindow* shown = GTK_WINDOW(it->data);
    if (shown != window_ && gtk_window_get_transient_for(shown) == window_ && gtk_window_get_modal(shown) &&
        gtk_widget_get_visible(GTK_WIDGET(shown))) {
      up = g_list_prepend(up, shown);
    }
  }
  g_list_free(windows);
  return up;
}

gboolean DialogExits::on_input(GtkWidget*, GdkEvent* event, gpointer data) {
  if (!holds_input(event)) return FALSE;
  GList* up = static_cast<DialogExits*>(data)->dialogs_up();
  g_list_free(up);
  return up != nullptr;
}

// Each modal dialog of the window, the page's and the engine's, goes into a
// window group of its own as it comes up, before it takes its grab: a
// transient dialog joins its parent's group, where its grab would keep
// the window manager's close from the window. The engine's print dialog
// is the tab's that the module named last.
gboolean DialogExits::on_show(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
  auto* self = static_cast<DialogExits*>(data);
  GObject* shown = G_OBJECT(g_value_get_object(&values[0]));
  if (!GTK_IS_WINDOW(shown) || gtk_window_get_transient_for(GTK_WINDOW(shown)) != self->window_ ||
      !gtk_window_get_modal(GTK_WINDOW(shown))) {
    return TRUE;
  }
  GObjectPtr<GtkWindowGroup> group(gtk_window_group_new());
  gtk_window_group_add_window(group.get(), GTK_WINDOW(shown));
  const GType print_dialog = g_type_from_name("GtkPrintUnixDialog");
  if (print_dialog && g_type_is_a(G_OBJECT_TYPE(shown), print_dialog) && !g_object_get_data(shown, kTabKey)) {
    tag(GTK_WIDGET(shown), self->take_tab("print"));
  }
  return TRUE;
}

// Ctrl+W on one of the window's dialogs. A hook sees the key before the
// dialog handles it; the dialog is answered after the key's handling, not
// in the middle of it.
gboolean DialogExits::on_key(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
  auto* self = static_cast<DialogExits*>(data);
  GObject* target = G_OBJECT(g_value_get_object(&values[0]));
  if (!GTK_IS_WINDOW(target) || gtk_window_get_transient_for(GTK_WINDOW(target)) != self->window_ ||
      !gtk_window_get_modal(GTK_WINDOW(target)) || !g_object_get_data(target, kTabKey)) {
    return TRUE;
  }
  const auto* event = static_cast<const GdkEventKey*>(g_value_get_boxed(&values[1]));
  const auto shortcut = event ? shortcut_of(event) : std::nullopt;
  if (!shortcut || shortcut->action != "close") return TRUE;
  struct Later {
    DialogExits* self;
    std::weak_ptr<bool> alive;
    WeakRefPtr dialog;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer later) {
        auto* what = static_cast<Later*>(later);
        GObjectPtr<GtkWidget> dialog(static_cast<GtkWidget*>(g_weak_ref_get(what->dialog.get())));
        if (dialog && !what->alive.expired()) what->self->close_tab_of(dialog.get());
        return G_SOURCE_REMOVE;
      },
      new Later{self, self->alive_, new_weak_ref(target)}, +[](gpointer later) { delete static_cast<Later*>(later); });
  return TRUE;
}

void DialogExits::close_tab_of(GtkWidget* dialog) {
  const char* tagged = static_cast<const char*>(g_object_get_data(G_OBJECT(dialog), kTabKey));
  const std::string tab = tagged ? tagged : "";
  if (!tab.empty()) closing_.insert(tab);
  cancel(dialog);
  // Both calls run in the page once its script no longer waits for the
  // dialog; a dialog not known to be a tab's closes the shown tab.
  if (!tab.empty()) page_api::show_tab_of_frame(view_, tab);
  page_api::workspace_shortcut(view_, "close", 0, {});
}

// The close button while dialogs are up: they are cancelled, and the window
// closes once they are gone.
gboolean DialogExits::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<DialogExits*>(data);
  GList* up = self->dialogs_up();
  if (!up) return FALSE;
  for (GList* it = up; it; it = it->next) cancel(GTK_WIDGET(it->data));
  g_list_free(up);
  if (!self->close_retry_) {
    self->close_tries_ = 0;
    self->close_retry_ = g_timeout_add(kCloseRetryMs, retry_close, self);
  }
  return TRUE;
}

gboolean DialogExits::retry_close(gpointer data) {
  auto* self = static_cast<DialogExits*>(data);
  GList* left = self->dialogs_up();
  g_list_free(left);
  if (left && ++self->close_tries_ < kCloseTries) return G_SOURCE_CONTINUE;
  self->close_retry_ = 0;
  // A dialog that would not go is not waited for any longer.
  if (left)
    gtk_widget_destroy(GTK_WIDGET(self->window_));
  else
    gtk_window_close(self->window_);
  return G_SOURCE_REMOVE;
}

}  // namespace morv

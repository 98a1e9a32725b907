/*
 * Turns away drags that begin in other programs before the web view's own handlers run, and lets a
 * drag begun in a widget of this process through. Motion and drop are swallowed by returning TRUE;
 * the leave and data signals have no return value, so their emission is stopped by name instead.
 */
#include "drop_guard.h"

namespace morv {
namespace {

bool is_outside_drag(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_outside_drag(context)) return FALSE;
  // An action of 0 tells the drag's source that nothing can be dropped here.
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_outside_drag(context)) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
  if (is_outside_drag(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData*, guint, guint,
                           gpointer) {
  if (is_outside_drag(context)) g_signal_stop_emission_by_name(widget, "drag-data-received");
}

}  // namespace

DropGuard::DropGuard(WebKitWebView* view)
    : motion_(connect_signal(view, "drag-motion", on_drag_motion, this)),
      drop_(connect_signal(view, "drag-drop", on_drag_drop, this)),
      leave_(connect_signal(view, "drag-leave", on_drag_leave, this)),
      data_received_(connect_signal(view, "drag-data-received", on_drag_data_received, this)) {}

}  // namespace morv

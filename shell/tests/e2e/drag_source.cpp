// A separate program that offers a file for dragging, as a file manager
// would. It prints "drag-begin" when a drag starts, "drag-data-get" when a
// target asks for the file, and "drag-end" when the drag is over.

#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 120);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_move(GTK_WINDOW(window), 20, 850);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("file"));
  gtk_container_add(GTK_CONTAINER(window), box);

  // The last number of each entry comes back as `info` in the drag-data-get handler, so 0 asks for
  // the URI list and 1 for plain text.
  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}, {const_cast<gchar*>("text/plain"), 0, 1}};
  // The source is the event box because a plain label has no window of its own to receive the
  // button press that starts a drag.
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 2, static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE));
  g_signal_connect(box, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) {
                     std::puts("drag-begin");
                     // Standard output is fully buffered when it is a pipe, so without the flush a
                     // waiting reader would not see the line until much later.
                     std::fflush(stdout);
                   }),
                   nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) {
                     std::puts("drag-end");
                     std::fflush(stdout);
                   }),
                   nullptr);
  auto on_data_get = +[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
    std::puts("drag-data-get");
    std::fflush(stdout);
    if (info == 0) {
      // The list must end with a null pointer, which is how GTK finds its length.
      gchar* uris[] = {const_cast<gchar*>("file:///etc/hostname"), nullptr};
      gtk_selection_data_set_uris(data, uris);
    } else {
      // A length of -1 tells GTK to measure the text up to its terminating zero.
      gtk_selection_data_set_text(data, "/etc/hostname", -1);
    }
  };
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

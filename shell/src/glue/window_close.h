#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gobject_ptr.h"

namespace morv {

// Closing the main window: when pages of its tabs would ask before they
// are left (unsaved work), one question names those tabs first; "Leave"
// closes the window, "Stay" keeps it and every tab as they were. A window
// whose pages ask nothing closes at once. The shell's web-process module
// runs the pages' leave-page checks, each bounded in time; a web process
// that does not answer at all does not hold the close either.
class WindowClose : public std::enable_shared_from_this<WindowClose> {
 public:
  // `title` names the question's window.
  WindowClose(GtkWindow* window, WebKitWebView* view, std::string title);
  ~WindowClose();
  WindowClose(const WindowClose&) = delete;
  WindowClose& operator=(const WindowClose&) = delete;

 private:
  enum class Step { kOpen, kChecking, kAsking, kClosing };

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_no_answer(gpointer self);
  static void on_response(GtkDialog* dialog, gint response, gpointer self);
  void checked(bool answered, std::vector<std::string> titles);
  void ask(const std::vector<std::string>& titles, const std::string& language);
  bool shows_other_dialog() const;
  void stop_waiting();
  // Destroys the window, and this object with it.
  void close_now();

  GtkWindow* window_;
  WebKitWebView* view_;
  std::string title_;
  Step step_ = Step::kOpen;
  guint no_answer_ = 0;
  GtkWidget* dialog_ = nullptr;
  SignalConnection delete_signal_;
};

}  // namespace morv

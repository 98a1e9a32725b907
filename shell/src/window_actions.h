#pragma once

#include <functional>
#include <list>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "crash_backoff.h"
#include "gobject_ptr.h"

namespace morv {

// What the main window does on behalf of the pages in it: keyboard
// shortcuts that work while a framed page has the focus, links that ask
// for a new window, downloads, and a reload after the web process crashed.
// The workspace itself stays the page's: every action goes through one of
// its functions.
class WindowActions {
 public:
  // Opens a URI outside the launcher (the default browser, a mail program).
  // Unset, the system's handler for the URI's scheme opens it.
  using UriOpener = std::function<void(const std::string& uri)>;

  WindowActions(GtkWindow* window, WebKitWebView* view, WebKitWebContext* context,
                std::string launcher_url);
  ~WindowActions();
  WindowActions(const WindowActions&) = delete;
  WindowActions& operator=(const WindowActions&) = delete;

  void set_uri_opener(UriOpener opener) { open_uri_ = std::move(opener); }
  // Folder for downloads; the user's XDG download folder unless set.
  void set_download_folder(std::string folder) { download_folder_ = std::move(folder); }

  // A link or window.open() of a page asked for a new window.
  void open_new_window(const std::string& url);
  // A response that should be saved rather than shown.
  static bool is_attachment(WebKitResponsePolicyDecision* decision);

 private:
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  void watch_download(WebKitDownload* download);
  void notify_download(const std::string& outcome, const std::string& name, const std::string& reason);
  std::string download_folder() const;

  WebKitWebView* view_;
  std::string launcher_url_;
  UriOpener open_uri_;
  std::string download_folder_;
  struct WatchedDownload {
    GObjectPtr<WebKitDownload> download;
    SignalConnection destination, failed, finished;
  };

  CrashBackoff backoff_;
  std::list<WatchedDownload> downloads_;
  guint reload_source_ = 0;
  SignalConnection key_signal_;
  SignalConnection crash_signal_;
  SignalConnection download_signal_;
};

}  // namespace morv

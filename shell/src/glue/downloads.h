#pragma once

#include <list>
#include <string>
#include <utility>

#include <sys/types.h>

#include <webkit2/webkit2.h>

#include "environment.h"
#include "gobject_ptr.h"
#include "result.h"

namespace morv {

// Every download of the launcher's web context, whichever of its views
// started it (the main view, a popup, a popup's popup): saved in the
// user's download folder under a safe name, shortened to what the file
// system takes, that replaces no existing file; the launcher page in
// `main_view` tells the user how each one ended. Finished downloads are
// let go.
class Downloads {
 public:
  Downloads(WebKitWebContext* context, WebKitWebView* main_view, Environment environment);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Folder for downloads; the user's download folder (download_folder()) unless set.
  void set_folder(std::string folder) { folder_ = std::move(folder); }
  // Downloads still being watched (for tests).
  std::size_t watched() const { return downloads_.size(); }

 private:
  struct Watched {
    GObjectPtr<WebKitDownload> download;
    bool failed = false;
    bool done = false;
    // The file created for it, and its device and inode, so that a failed
    // download leaves no empty file behind.
    std::string reserved;
    std::pair<dev_t, ino_t> reserved_id{};
    SignalConnection destination, failed_signal, finished_signal;
    void drop_placeholder() const;
  };

  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void on_failed(WebKitDownload* download, GError* error, gpointer self);
  static void on_finished(WebKitDownload* download, gpointer self);

  Watched* find(WebKitDownload* download);
  // Drops the download once its signal has returned.
  void let_go(WebKitDownload* download);
  Result<std::string> folder() const;
  void tell(const char* outcome, const std::string& name, const std::string& reason) const;

  WebKitWebView* view_;
  Environment environment_;
  std::string folder_;
  std::list<Watched> downloads_;
  guint sweep_source_ = 0;
  SignalConnection started_signal_;
};

}  // namespace morv

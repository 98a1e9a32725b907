#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <sys/types.h>

#include <webkit2/webkit2.h>

#include "download_rules.h"
#include "environment.h"
#include "gobject_ptr.h"
#include "result.h"

namespace morv {

// Every download of the launcher's web context, whichever of its views
// started it (the main view, a popup, a popup's popup): allowed by the
// rules of download_rules.h (who started it, and whether the user's click
// did), saved in the user's download folder under a safe name, shortened
// to what the file system takes, that replaces no existing file; the
// launcher page in `main_view` tells the user how each one ended and asks
// about a page's many downloads. Finished downloads are let go.
class Downloads {
 public:
  // `server_address` answers the stored server address, read at each download.
  Downloads(WebKitWebContext* context, WebKitWebView* main_view, Environment environment,
            std::function<std::string()> server_address);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Folder for downloads; the user's download folder (download_folder()) unless set.
  void set_folder(std::string folder) { folder_ = std::move(folder); }
  // Downloads still being watched (for tests).
  std::size_t watched() const { return downloads_.size(); }
  // Downloads refused for want of the user's click (for tests).
  std::size_t refused() const { return refused_; }

  // Called with each download's ending: whether it finished, the name the
  // user is shown and, for a failure, why. The window's desktop notice.
  using EndObserver = std::function<void(bool finished, const std::string& name, const std::string& reason)>;
  void observe_endings(EndObserver observer) { observer_ = std::move(observer); }

  // Opens the finished download numbered `id` with the desktop's handler
  // for its type, or shows it in its folder with the desktop's file
  // manager. The page names a download only by the number that it was
  // told; an unknown number is refused.
  // A file that runs code when opened (opens_as_code()) is never opened
  // by open(): it is shown in its folder instead.
  Result<void> open(std::uint64_t id) const;
  Result<void> show_in_folder(std::uint64_t id) const;
  // The user's answer to the question `question` about a page's many
  // downloads: the ones waiting go on, or are cancelled.
  Result<void> answer(std::uint64_t question, bool allowed);
  // Takes the URIs that would be handed to the desktop's handlers (for
  // tests): the file for open(), its folder for show_in_folder() when no
  // file manager answers on the session bus.
  using UriOpener = std::function<void(const std::string& uri)>;
  void set_uri_opener(UriOpener opener) { opener_ = std::move(opener); }

 private:
  struct Finished {
    std::uint64_t id;
    std::string path;
    bool runs_code;
  };
  // The rules for the downloads of one view, and the user's input there.
  struct ViewGate {
    WeakRefPtr view;
    DownloadGate gate;
    std::uint64_t question = 0;  // the question asked about its waiting downloads
    SignalConnection pressed, typed;
  };
  enum class Admission { kGoing, kWaiting, kRefused };

  struct Watched {
    GObjectPtr<WebKitDownload> download;
    bool failed = false;
    bool done = false;
    Admission admission = Admission::kGoing;
    std::uint64_t question = 0;  // the question it waits for
    // The name the server suggested, once the engine asked where to save it.
    std::optional<std::string> suggested;
    // Written into the waiting folder, and finished there before the answer.
    bool waiting_file = false;
    bool waited_out = false;
    // The file created for it, and its device and inode, so that a failed
    // download leaves no empty file behind.
    std::string reserved;
    std::pair<dev_t, ino_t> reserved_id{};
    SignalConnection destination, failed_signal, finished_signal;
    void drop_placeholder() const;
  };

  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static void on_page_load(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_policy_emitted(GSignalInvocationHint*, guint n_values, const GValue* values, gpointer self);
  static gboolean on_menu_emitted(GSignalInvocationHint*, guint n_values, const GValue* values, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void on_failed(WebKitDownload* download, GError* error, gpointer self);
  static void on_finished(WebKitDownload* download, gpointer self);

  Watched* find(WebKitDownload* download);
  ViewGate& gate_of(WebKitWebView* view);
  void admit(Watched& watched);
  // Picks the file for a download that may go on, and hands it to the engine.
  void place(Watched& watched, bool waiting);
  // Tells the user of a finished download, out of the waiting folder first.
  void complete(Watched& watched);
  void drop_waiting_folder() const;
  void clear_waiting_folder() const;
  // Drops the download once its signal has returned.
  void let_go(WebKitDownload* download);
  Result<std::string> folder() const;
  // `id` numbers a finished download for the page's buttons; `opens` says
  // whether the page may offer to open it.
  void tell(const char* outcome, const std::string& name, const std::string& reason, std::uint64_t id = 0,
            bool opens = false) const;
  const Finished* finished(std::uint64_t id) const;
  void open_uri(const std::string& uri) const;

  WebKitWebView* view_;
  Environment environment_;
  std::string folder_;
  std::list<Watched> downloads_;
  // The finished downloads that the page may name, newest last.
  std::deque<Finished> finished_;
  std::function<std::string()> server_address_;
  NavigationGestures gestures_;
  std::list<ViewGate> gates_;
  std::uint64_t last_question_ = 0;
  std::size_t refused_ = 0;
  gulong policy_hook_ = 0;
  gulong menu_hook_ = 0;
  std::uint64_t last_id_ = 0;
  EndObserver observer_;
  UriOpener opener_;
  // Tells the file manager's late answer whether this object is still there.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  guint sweep_source_ = 0;
  SignalConnection started_signal_, page_signal_;
};

}  // namespace morv

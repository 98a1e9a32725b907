#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "gobject_ptr.h"

namespace morv {

// Every navigation decision of the main view, in one place:
// - the top frame stays on the launcher page: a main-frame document of any
//   other origin is ignored before it commits, a failed main-frame load
//   leaves the launcher document in place instead of the engine's error
//   page, and documents of the app-private origin never load inside a
//   frame, where they would be of the same origin as the launcher page.
//   The tab frames' sandbox keeps framed pages from even trying; should a
//   document of another origin commit in the top frame all the same, the
//   launcher page is loaded again;
// - links and window.open() calls that ask for a new window open as a tab
//   (a page of the server), in the default browser (another web site) or
//   with the system's handler (mailto:, tel:); nothing else opens. So do
//   links clicked with the middle button or with Ctrl, and plain mailto:
//   and tel: links, which the engine cannot load in a frame;
// - responses that are attachments, or of a type the engine cannot show,
//   in a frame are downloaded instead; when that is the first load of a
//   tab that a page opened, the tab goes once the download has started,
//   and the first load of a tab restored at the start downloads nothing.
class Navigation {
 public:
  // Opens a URI outside the launcher (the default browser, a mail program).
  using UriOpener = std::function<void(const std::string& uri)>;

  explicit Navigation(WebKitWebView* view);
  ~Navigation();
  Navigation(const Navigation&) = delete;
  Navigation& operator=(const Navigation&) = delete;

  // Unset, the system's handler for the URI's scheme opens it.
  void set_uri_opener(UriOpener opener) { open_uri_ = std::move(opener); }

  // A page asked for `url` in a new window. `referrer` is the Referer
  // that the engine gave the page's request for it (empty when its policy
  // gave none); a tab on the server sends it with its first request.
  void open_new_window(const std::string& url, const std::string& referrer = {});

  // Takes a navigation that is meant for a new window or for the system's
  // handler (see above) out of the view that asked for it; true when it
  // did, and the caller then ignores the navigation.
  bool divert_link(WebKitNavigationAction* action);

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri, GError*, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  void download_in_frame(WebKitPolicyDecision* decision, const std::string& uri);

  // A tab that goes once the download of its first load has started.
  struct Handover {
    std::string uri, tab;
    gint64 at = 0;
  };

  WebKitWebView* view_;
  UriOpener open_uri_;
  guint relaunch_source_ = 0;
  std::shared_ptr<std::vector<Handover>> handovers_ = std::make_shared<std::vector<Handover>>();
  SignalConnection policy_signal_, failed_signal_, changed_signal_, download_signal_;
};

// The Referer header of `request`, or "" when it has none.
std::string referrer_of(WebKitURIRequest* request);

// Opens `uri` with the system's handler, over the window that shows `view`.
void show_uri_outside(WebKitWebView* view, const std::string& uri);

}  // namespace morv

#pragma once

#include <string>
#include <vector>

#include "module.h"
#include "page_collector.h"
#include "script_time_limit.h"

namespace morv {

// Closes tabs through their pages' leave-page question when the launcher
// page asks (tab_closing.cpp), and answers the view's question which tabs'
// pages would ask before the window closes, kLeaveCheckMessage
// (leave_check.cpp). Both stop only the scripts of those tabs' pages that
// run too long.
class TabClosing : public ModuleFeature {
 public:
  explicit TabClosing(WebProcessModule& module);
  ~TabClosing() override;
  TabClosing(const TabClosing&) = delete;
  TabClosing& operator=(const TabClosing&) = delete;

  void on_launcher_document(WebKitDOMDocument* document) override;
  void on_window_cleared(WebKitWebPage* page, WebKitFrame* frame) override;

 private:
  struct Closing {
    std::string frame_id;
    std::string url;  // the empty document that ends the close
    // The document shown when the close was asked for: its own load event
    // may still come (a page whose images are on their way) and is no sign
    // that the page went elsewhere.
    WeakRefPtr shown;
    guint watch = 0;
  };

  // A frame whose document lies in a tab, at `depth` frames below the tab's
  // page (0: the page itself).
  struct TabDocument {
    GObjectPtr<WebKitFrame> frame;
    WebKitDOMElement* tab = nullptr;
    int depth = 0;
    // Every document from this one up to the tab's page is of the page's
    // origin: the engine asks its leave-page question only for those.
    bool asks_for_tab = false;
  };

  // What a callback on a later turn of the loop is for.
  struct Later {
    TabClosing* closing;
    std::string frame_id;
  };

  // Closing a tab (tab_closing.cpp).
  static void on_close_request(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer self);
  static gboolean start_close(gpointer data);
  static gboolean on_close_watch_over(gpointer data);
  static void on_tab_leaving(WebKitDOMEventTarget* target, WebKitDOMEvent*, gpointer self);
  static void on_frame_load(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer self);
  static void free_later(gpointer data);
  TabDocument locate(GObjectPtr<WebKitFrame> frame, WebKitDOMDocument* launcher) const;
  std::vector<TabDocument> tab_documents();
  void bound(const std::string& key, WebKitDOMElement* element);
  std::vector<Closing>::iterator closing_of(const std::string& frame_id);
  void stop_watching(Closing& closing);
  void watch_leaving(WebKitDOMDocument* document);

  // Asking before the window closes (leave_check.cpp).
  bool would_ask(WebKitFrame* frame);
  std::string title_of(WebKitDOMElement* tab) const;
  std::vector<std::string> tabs_that_would_ask();
  void answer_leave_check(WebKitUserMessage* message);

  WebProcessModule& module_;
  std::vector<Closing> under_way_;
  ScriptTimeLimit limit_;
  PageCollector collector_;
  WebKitScriptWorld* check_world_ = nullptr;  // made at the first check
  bool checking_ = false;                     // the window's question is being prepared
};

}  // namespace morv

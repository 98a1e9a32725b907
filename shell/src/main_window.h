#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge.h"
#include "window_actions.h"
#include "command_call.h"
#include "gobject_ptr.h"
#include "result.h"

namespace morv {

// Where the web view keeps its site data (local storage, cookies, caches).
struct SiteDataPaths {
  std::string data_dir;
  std::string cache_dir;
};

// Fixed per-user folders named after the identifier, under the XDG data
// and cache homes.
SiteDataPaths default_site_data_paths(const AppSettings& settings);

// The one window of the program with its web view on the launcher page.
// The window owns this object: it goes when the window is destroyed.
class MainWindow {
 public:
  // Creates and shows the window and starts loading the launcher page.
  // `app` may be null (tests); `commands` and `environment` must outlive
  // the window. `before_load` runs once everything exists but the page.
  static Result<MainWindow*> create(GtkApplication* app, const AppSettings& settings,
                                    const CommandTable& commands, const Environment& environment,
                                    const SiteDataPaths& paths,
                                    const std::function<void(MainWindow&)>& before_load = {});

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return view_.get(); }
  WebKitWebContext* web_context() const { return context_.get(); }
  WindowActions& actions() const { return *actions_; }

  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

 private:
  MainWindow() = default;

  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  // Held so that the view outlives the handlers below while they are cut.
  GObjectPtr<WebKitWebView> view_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<WindowActions> actions_;
  GtkWindow* window_ = nullptr;
};

// The default window icon, drawn at the settings' icon size.
GdkPixbuf* make_default_icon(const AppSettings& settings);

}  // namespace morv

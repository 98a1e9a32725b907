#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge.h"
#include "command_call.h"
#include "crash_recovery.h"
#include "desktop_notifications.h"
#include "dns_prefetch.h"
#include "downloads.h"
#include "drop_guard.h"
#include "find_bar.h"
#include "gobject_ptr.h"
#include "load_failures.h"
#include "navigation.h"
#include "page_prints.h"
#include "permissions.h"
#include "popup_windows.h"
#include "result.h"
#include "script_dialogs.h"
#include "spelling.h"
#include "user_folders.h"
#include "view_messages.h"
#include "web_process_module.h"
#include "window_close.h"
#include "window_shortcuts.h"

namespace morv {

// The one window of the program with its web view on the launcher page.
// It builds the window, the view and their web context, and wires the
// helpers that act for the pages in it; each helper owns its own signal
// connections. The window owns this object: it goes when the window is
// destroyed.
class MainWindow {
 public:
  // Creates and shows the window and starts loading the launcher page.
  // `app` may be null (tests); `commands` and `environment` must outlive
  // the window. `web_process_dir` holds the shell's web-process module
  // (web_process_module_dir()). `before_load` runs once the web context, the view
  // and its bridge exist, just before the page starts loading; the other
  // handlers are made right after that, before the loop runs again.
  static Result<MainWindow*> create(GtkApplication* app, const AppSettings& settings, const CommandTable& commands,
                                    const Environment& environment, const SiteDataPaths& paths,
                                    const std::string& web_process_dir,
                                    const std::function<void(MainWindow&)>& before_load = {});

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return view_.get(); }
  WebKitWebContext* web_context() const { return context_.get(); }
  Navigation& navigation() const { return *navigation_; }
  Downloads& downloads() const { return *downloads_; }
  PopupWindows& popups() const { return *popups_; }
  // Null when the window has no bridge.
  DnsPrefetch* dns_prefetch() const { return dns_prefetch_.get(); }
  LoadFailures& load_failures() const { return *load_failures_; }
  FindBar& find_bar() const { return *find_bar_; }
  DesktopNotifications& notifications() const { return *notifications_; }
  const Spelling& spelling() const { return *spelling_; }

  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

 private:
  MainWindow() = default;

  GObjectPtr<WebKitWebContext> context_;
  // The program's commands and the window's own (the downloads' buttons),
  // for the bridge.
  CommandTable commands_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  // Held so that the view outlives the handlers below while they are cut.
  GObjectPtr<WebKitWebView> view_;
  // Before every handler of the module's messages, so that it outlives them.
  std::unique_ptr<ViewMessages> view_messages_;
  std::unique_ptr<WebProcessModule> web_process_module_;
  std::unique_ptr<DnsPrefetch> dns_prefetch_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<Navigation> navigation_;
  std::unique_ptr<DesktopNotifications> notifications_;
  std::unique_ptr<Downloads> downloads_;
  std::unique_ptr<WindowShortcuts> shortcuts_;
  std::unique_ptr<PagePrints> prints_;
  std::unique_ptr<CrashRecovery> crash_recovery_;
  std::unique_ptr<DropGuard> drop_guard_;
  std::unique_ptr<DialogExits> dialog_exits_;
  // Shared with the callbacks of their own page calls, which may come late.
  std::shared_ptr<FindBar> find_bar_;
  std::shared_ptr<ScriptDialogs> script_dialogs_;
  std::shared_ptr<Permissions> permissions_;
  std::shared_ptr<WindowClose> window_close_;
  std::unique_ptr<LoadFailures> load_failures_;
  // Last, so that the popups go first: their views are related to the main view.
  std::unique_ptr<PopupWindows> popups_;
  GtkWindow* window_ = nullptr;
  // For the bridge's download commands, which may outlive nothing but
  // must not reach a Downloads that is being destroyed.
  Downloads* downloads_raw_ = nullptr;
  // Tells late page answers whether the window is still there.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<Spelling> spelling_;
};

// The default window icon, drawn at the settings' icon size.
GdkPixbuf* make_default_icon(const AppSettings& settings);

}  // namespace morv

#pragma once

// The end-to-end harness: the real main window with its real web view,
// run in this process under a display, with a loopback HTTP server for the
// pages that the launcher page frames.
//
// Every wait runs the GLib main loop until what it waits for has happened,
// or fails the test after its timeout; nothing sleeps for a fixed time.

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "command_call.h"
#include "environment.h"
#include "main_window.h"

namespace morv::e2e {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Runs the main loop until `done` is true; false after `timeout`.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s);

struct CommandOutput {
  int status = -1;
  std::string out;  // standard output; standard error is dropped
};
// Runs a helper command (xdotool, xprop, ...) to its end while the main
// loop keeps running, so that windows of this process keep answering.
CommandOutput run_command(const std::vector<std::string>& command);

// A real click (through the X server) at a point of the content of
// `window`, once it is on screen: a popup window's, say.
void click_window(GtkWindow* window, int x, int y);

// The whole content of a file, or nullopt when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// Runs `body` as the body of an async function in the top document of
// `view`, as Launcher::eval does.
Json eval_in(WebKitWebView* view, const std::string& body, std::string* error = nullptr);
// The pixels of a rectangle of what `view` shows, as the engine paints it
// (4 bytes a pixel, in cairo's order: blue, green, red, alpha), "" when
// the rectangle is not all inside the view.
std::string view_pixels(WebKitWebView* view, const GdkRectangle& area);

// The processes below `root` (at any depth: the engine's sandbox puts its
// own processes between) whose command name starts with `name`.
std::vector<pid_t> descendants_named(pid_t root, const std::string& name);

// Sends this process's standard error to a file while it lives. The web
// engine's processes inherit it when they start, so what they write goes
// there too, from the launchers that start meanwhile. stop() gives back what
// was written and copies it to the real standard error, so that a run still
// shows it.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Restores standard error; what was written to it meanwhile.
  std::string stop();

 private:
  int saved_ = -1;
  std::string path_;
};

// The lines of `text` that are GLib criticals or warnings, less the one
// that every web process writes on a display without an accessibility bus.
std::vector<std::string> glib_complaints(const std::string& text);

// A private home for one test: HOME and the XDG folders in a fresh temporary
// folder, removed afterwards.
class TestHome {
 public:
  TestHome();
  ~TestHome();
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  const std::string& root() const { return root_; }
  std::string config_home() const { return root_ + "/.config"; }
  std::string address_file() const { return config_home() + "/com.root.morv-app/server_ip.conf"; }
  SiteDataPaths site_data() const;
  const Environment& environment() const { return environment_; }

  // Writes the address file as the shell would have saved it.
  void store_address(const std::string& address) const;
  // The address file's content, or nullopt when there is none.
  std::optional<std::string> stored_address() const;

 private:
  std::string root_;
  Environment environment_;
};

struct RecordedRequest {
  std::string method;
  std::string path;  // with the query, as requested
  std::string cookie;
};

// An HTTP server on one address, port 8000 unless given: a loopback one,
// or one of the test network (192.0.2.x, see test_network.h), where the
// engine meets it as a server on the user's network.
class LoopbackServer {
 public:
  using Handler = std::function<void(SoupServerMessage*, const std::string& path)>;

  explicit LoopbackServer(std::string address = "127.0.0.7", unsigned port = 8000);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.7:8000"; also the origin of the framed pages.
  std::string origin() const;
  // The address as the user would type it, "127.0.0.7".
  const std::string& address() const { return address_; }

  // Serves `html` (text/html; UTF-8) at `path` (no query).
  void page(const std::string& path, std::string html);
  // Serves `body` as `content_type` at `path`, with extra response headers.
  void file(const std::string& path, std::string content_type, std::string body,
            std::vector<std::pair<std::string, std::string>> headers = {});
  // Answers `path` with a handler of its own.
  void handle(const std::string& path, Handler handler);

  const std::vector<RecordedRequest>& requests() const { return requests_; }
  // Waits until a request for `path` (query ignored) has arrived.
  bool wait_for_request(const std::string& path, std::chrono::milliseconds timeout = 20s) const;
  std::size_t count_requests(const std::string& path) const;

  // A page that posts {type:"UPDATE_TITLE", title, url} to its parent when
  // it has loaded. `url` may be empty, which leaves the field out.
  static std::string title_page(const std::string& title, const std::string& url = "");

 private:
  static void on_request(SoupServer*, SoupServerMessage*, const char* path, GHashTable*, gpointer self);

  std::string address_;
  unsigned port_;
  GObjectPtr<SoupServer> server_;
  std::map<std::string, Handler> handlers_;
  std::vector<RecordedRequest> requests_;
};

// One life of the launcher: the main window on the test's home. A second
// Launcher on the same home is a restart: it gets a new web context on the
// same site-data folders.
class Launcher {
 public:
  explicit Launcher(const TestHome& home, std::vector<std::string> languages = {"en-US"});
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  WebKitWebView* web_view() const { return window_->web_view(); }
  MainWindow& main_window() const { return *window_; }
  GtkWindow* window() const { return window_->window(); }
  // False once the window has been destroyed (closed as the user does);
  // then nothing else of this object may be used.
  bool has_window() const { return window_ != nullptr; }

  // Waits until the launcher document has finished loading.
  void wait_loaded();

  // Runs `body` as the body of an async function in the launcher page's top
  // document and returns its awaited result as JSON (undefined becomes
  // null). A thrown exception fails the test and returns null, unless
  // `error` is given, which then receives the message.
  Json eval(const std::string& body, std::string* error = nullptr);
  // Waits until the JavaScript expression `condition` is truthy in the page.
  bool wait_for(const std::string& condition, std::chrono::milliseconds timeout = 20s);

  // Reloads the launcher page: a new page life on the same web context.
  void reload();
  // Loads `uri` in the main frame and waits until it has loaded.
  void load(const std::string& uri);

  // Runs xdotool with the window's id in place of "{window}", with the
  // window on screen and in front, while the loop keeps it answering.
  void xdotool(std::vector<std::string> arguments);
  // A real click (through the X server) at a point of the window's content.
  void click(int x, int y, int button = 1);
  // Real key presses through the X server, in xdotool's key names
  // ("ctrl+t", "F5"), sent to the window.
  void keys(const std::vector<std::string>& names);

  // The console.error entries of the page's current life, as text.
  std::vector<std::string> console_errors();

 private:
  const TestHome& home_;
  CommandTable commands_;
  MainWindow* window_ = nullptr;
  bool loaded_ = false;
};

// The navigations of `view`'s frames whose policy the engine asks the
// shell about, as "KIND ADDRESS" (KIND: link, form, back-forward, reload,
// form-resubmit, other), in the order asked. The engine asks before a
// navigation's request goes out, in the order in which the navigations
// begin: once a navigation that began later has been asked about, any that
// began before it has been too. So a test proves that an action started no
// navigation by waiting for one that a later action starts.
class NavigationLog {
 public:
  explicit NavigationLog(WebKitWebView* view);
  ~NavigationLog();
  NavigationLog(const NavigationLog&) = delete;
  NavigationLog& operator=(const NavigationLog&) = delete;

  std::size_t size() const { return asked_.size(); }
  // The navigations asked about from the `mark`-th on.
  std::vector<std::string> since(std::size_t mark) const;
  // Waits until `navigation` has been asked about, from the `mark`-th on.
  bool wait_for(const std::string& navigation, std::size_t mark, std::chrono::milliseconds timeout = 20s) const;

 private:
  WebKitWebView* view_;
  gulong hook_ = 0;
  std::vector<std::string> asked_;
};

// Answers /get?NAME on `server` with an attachment suggested as NAME.
void serve_attachments(LoopbackServer& server);

// The message dialog of this process that is on screen (the latest one),
// if any.
GtkWidget* shown_dialog();
// A text property of a dialog ("text", "secondary-text"); "" when unset.
std::string property_of(GtkWidget* dialog, const char* name);
// Real keys, sent to the dialog's own window.
void press_in_dialog(GtkWidget* dialog, const std::string& keys);

}  // namespace morv::e2e

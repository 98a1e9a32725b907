/*
 * Drives the real launcher window inside the test process and watches what it does. Nearly
 * everything rests on run_until, which turns the GLib main loop until a condition holds: script
 * results, snapshots, helper commands and the HTTP server's answers all arrive as callbacks on
 * that loop. A Launcher builds the window on a TestHome, pages come from a LoopbackServer, and
 * input goes out through xdotool. Before input is sent, process-wide signal hooks and the window
 * manager's own list are compared, so that a click does not land on a window that is still going
 * away.
 */
#include "harness.h"

#include <X11/Xatom.h>
#include <dirent.h>
#include <ftw.h>
#include <gdk/gdkx.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "server_ip_commands.h"
#include "test_network.h"

namespace morv::e2e {
namespace {

// Records console.error entries so that tests can read them back; the
// launcher itself has no such script.
constexpr const char* kConsoleProbe = R"JS(
(() => {
  const entries = [];
  const original = console.error.bind(console);
  Object.defineProperty(window, '__morvConsoleErrors', { value: entries });
  console.error = (...args) => {
    entries.push(args.map((a) => (a instanceof Error ? `${a.name}: ${a.message}` : String(a))).join(' '));
    original(...args);
  };
})();
)JS";

// Callback for nftw in ~TestHome. A nonzero result from remove() ends the walk, so whatever has
// not been visited by then stays on disk.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// The X ids of toplevels that this process took off the screen and that
// the window manager may still manage: until it lets go of one, the
// window's frame can still cover the point that a click is sent to.
std::set<unsigned long>& leaving_windows() {
  static std::set<unsigned long> ids;
  return ids;
}

// Installs the hooks once per process, through the initializer of a static, however many launchers
// are made. Emission hooks see the signal of every widget, so dialogs and popups are tracked
// without connecting to them one by one.
void watch_leaving_windows() {
  static const bool watching = [] {
    // The window that a widget's signal is about, when it is a toplevel of its own.
    static constexpr auto toplevel_id = [](const GValue* params) -> unsigned long {
      auto* widget = GTK_WIDGET(g_value_get_object(&params[0]));
      GdkWindow* shown = gtk_widget_get_window(widget);
      // Child widgets, widgets without a GdkWindow and windows of another backend give 0, which
      // the hook below takes as nothing to record.
      if (!gtk_widget_is_toplevel(widget) || !shown || !GDK_IS_X11_WINDOW(shown)) return 0;
      return gdk_x11_window_get_xid(shown);
    };
    // Taken off the screen, a window is leaving; shown again, it is the
    // window manager's once more.
    for (const auto& [signal, leaving] : {std::pair{"unmap", true}, std::pair{"map", false}}) {
      // One callback serves both signals; the user data carries the flag, 1 for "unmap" and 0 for
      // "map". Returning TRUE keeps the hook installed after the first emission.
      g_signal_add_emission_hook(
          g_signal_lookup(signal, GTK_TYPE_WIDGET), 0,
          +[](GSignalInvocationHint*, guint, const GValue* params, gpointer leaves) -> gboolean {
            if (const unsigned long id = toplevel_id(params)) {
              if (GPOINTER_TO_INT(leaves)) {
                leaving_windows().insert(id);
              } else {
                leaving_windows().erase(id);
              }
            }
            return TRUE;
          },
          GINT_TO_POINTER(leaving), nullptr);
    }
    return true;
  }();
  (void)watching;
}

// The client windows that the window manager manages now, as it lists
// them on the root window (even those that no longer exist).
std::set<unsigned long> managed_windows() {
  Display* display = gdk_x11_get_default_xdisplay();
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::set<unsigned long> ids;
  // The length is counted in 32-bit units, so at most 4096 window ids are read. If the property is
  // absent or unreadable the set stays empty, and wait_for_window_manager then takes it that
  // nothing is managed any more.
  if (XGetWindowProperty(display, gdk_x11_get_default_root_xwindow(), gdk_x11_get_xatom_by_name("_NET_CLIENT_LIST"), 0,
                         4096, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data) {
    // Xlib hands out format 32 data as an array of longs, whatever the size of a long, which is
    // why it can be read as Window values directly.
    if (type == XA_WINDOW && format == 32) {
      const auto* windows = reinterpret_cast<const Window*>(data);
      ids.insert(windows, windows + count);
    }
    // The buffer belongs to the caller even when its type or format was not the expected one.
    XFree(data);
  }
  return ids;
}

// Waits until the window manager has let go of the windows that left.
void wait_for_window_manager() {
  auto& leaving = leaving_windows();
  const bool caught_up = run_until([&] {
    const std::set<unsigned long> managed = managed_windows();
    // Drops the ids that are no longer listed. With {5, 9} leaving and {9, 12} managed, 5 is
    // erased and 9 stays, so the wait goes on. Going on from erase()'s result keeps the iterator
    // valid.
    for (auto it = leaving.begin(); it != leaving.end();) it = managed.count(*it) ? std::next(it) : leaving.erase(it);
    return leaving.empty();
  });
  EXPECT_TRUE(caught_up) << "the window manager still shows a closed window";
  // After a timeout the stuck ids are forgotten, so that one window that will not go fails one
  // wait and not all the later ones too.
  leaving.clear();
}

}  // namespace

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// timeout, and one that comes true in the last turn still counts. Callbacks run on the calling
// thread inside the loop's iteration, which lets waiters share plain local variables with them.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  GMainContext* context = g_main_context_default();
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Wake at least every 50 ms to look at the clock again.
    GSource* wake = g_timeout_source_new(50);
    g_source_set_callback(
        wake, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(wake, context);
    // Blocks until some source is ready. Without the timer above, an idle loop would sleep past
    // the deadline.
    g_main_context_iteration(context, TRUE);
    // Another source may have ended the iteration first; the timer is then still attached and
    // would pile up with those of later turns.
    g_source_destroy(wake);
    g_source_unref(wake);
  }
  return true;
}

std::optional<std::string> read_file(const std::string& path) {
  gchar* content = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &content, &size, nullptr)) return std::nullopt;
  // Built with the explicit size, so zero bytes in the file are kept. An empty file gives "", not
  // nullopt.
  std::string text(content, size);
  g_free(content);
  return text;
}

// Reads the parent and command name of the processes in /proc into a table first, then climbs from
// each matching process towards `root`. Linux cuts an ordinary process's command name to 15
// characters, so a longer `name` finds nothing.
std::vector<pid_t> descendants_named(pid_t root, const std::string& name) {
  std::map<pid_t, std::pair<pid_t, std::string>> table;  // pid -> parent, command name
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    // Entries that are not processes, such as "self", convert to 0 and are skipped.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    // A process may end between the listing and this read; its text is then empty and the search
    // for parentheses below drops it.
    const std::string text = read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
    // A command name may itself hold spaces and parentheses, hence the first '(' and the last ')'.
    // For "42 (a) b) S 7" the name is "a) b", and the rest, two characters past the last ')',
    // starts with the state S and the parent 7.
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    table[pid] = {parent, text.substr(open + 1, close - open - 1)};
  }
  if (proc) closedir(proc);
  std::vector<pid_t> found;
  for (const auto& [pid, entry] : table) {
    if (!entry.second.starts_with(name)) continue;
    // Starts at the parent, so `root` itself is not reported. With root 100 and the chain 130 ->
    // 120 -> 100, process 130 is found at the second step. A parent missing from the table gives
    // 0, which ends the climb.
    for (pid_t up = entry.first; up > 1; up = table.contains(up) ? table[up].first : 0) {
      if (up == root) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// StderrCapture

StderrCapture::StderrCapture() {
  gchar* name = nullptr;
  const int file = g_file_open_tmp("morv-e2e-stderr-XXXXXX", &name, nullptr);
  GCharPtr path(name);
  if (file < 0) {
    // saved_ stays -1 here, which makes stop() and the destructor do nothing.
    ADD_FAILURE() << "cannot make a file for standard error";
    return;
  }
  path_ = path.get();
  // Text still buffered belongs to the time before the capture, so it must go out while the
  // descriptor points at the real standard error.
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
  // Descriptor 2 now keeps the file open; the first descriptor is a spare.
  close(file);
}

StderrCapture::~StderrCapture() { stop(); }

std::string StderrCapture::stop() {
  // Makes a second call harmless: the destructor calls stop() again after a test has done so, and
  // gets "" without touching the descriptors.
  if (saved_ < 0) return "";
  // Flushes into the file before the descriptor is switched back; otherwise the tail of the
  // captured text would be missing from the result.
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  saved_ = -1;
  std::string text = read_file(path_).value_or("");
  // Processes that inherited the file can go on writing to it after this, but that text is no
  // longer part of any result.
  g_unlink(path_.c_str());
  if (!text.empty() && write(STDERR_FILENO, text.data(), text.size()) < 0) {
    ADD_FAILURE() << "cannot copy the captured standard error";
  }
  return text;
}

std::vector<std::string> glib_complaints(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Searches within the line because GLib puts the log domain and process details around these
    // words, as in "(app:42): Gtk-CRITICAL **: ...".
    const bool complaint =
        line.find("CRITICAL **") != std::string::npos || line.find("WARNING **") != std::string::npos;
    if (complaint && line.find("a11y bus") == std::string::npos) found.push_back(line);
  }
  return found;
}

// TestHome

TestHome::TestHome()
    : root_([] {
        // root_ is declared before environment_, so it is set by the time the environment's values
        // are built from it. A failure leaves it empty, which the destructor checks before it
        // removes anything.
        GCharPtr dir(g_dir_make_tmp("morv-e2e-XXXXXX", nullptr));
        return std::string(dir ? dir.get() : "");
      }()),
      environment_(Environment::fixed({{"HOME", root_}, {"XDG_CONFIG_HOME", root_ + "/.config"}})) {
  if (root_.empty()) ADD_FAILURE() << "cannot make a temporary home";
}

TestHome::~TestHome() {
  // FTW_DEPTH visits a folder's content before the folder, which remove() needs to find it empty.
  // FTW_PHYS does not follow symbolic links, so a link's target outside the home is left alone. At
  // most 16 folders are held open at once.
  if (!root_.empty()) nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

SiteDataPaths TestHome::site_data() const {
  // Both folders lie under the temporary root: they outlast a single Launcher, so a restart finds
  // its data again, and go away with the home.
  return {root_ + "/.local/share/com.root.morv-app", root_ + "/.cache/com.root.morv-app"};
}

void TestHome::store_address(const std::string& address) const {
  const std::string folder = config_home() + "/com.root.morv-app";
  g_mkdir_with_parents(folder.c_str(), 0700);
  // The temporary stream is closed at the end of this statement, so the content is handed to the
  // system before a launcher can start. The text is written as given, with no newline added.
  std::ofstream(address_file(), std::ios::binary) << address;
}

std::optional<std::string> TestHome::stored_address() const { return read_file(address_file()); }

// LoopbackServer

LoopbackServer::LoopbackServer(std::string address, unsigned port)
    : address_(std::move(address)), port_(port), server_(soup_server_new(nullptr, nullptr)) {
  // A null path makes this the handler for all paths; on_request then picks from handlers_.
  // Requests are served on the main loop, so nothing is answered while a test blocks without
  // running it.
  soup_server_add_handler(server_.get(), nullptr, on_request, this, nullptr);
  GError* error = nullptr;
  // For an address of the test network the listening socket is made by test_network and handed to
  // the server; for others libsoup opens its own socket, below.
  if (test_network::serves(address_)) {
    std::string failure;
    GObjectPtr<GSocket> socket(test_network::listen(address_, port_, failure));
    if (!socket) {
      ADD_FAILURE() << failure;
    } else if (!soup_server_listen_socket(server_.get(), socket.get(), static_cast<SoupServerListenOptions>(0),
                                          &error)) {
      ADD_FAILURE() << "cannot serve on " << origin() << ": " << error->message;
      g_error_free(error);
    }
    return;
  }
  GObjectPtr<GInetAddress> inet(g_inet_address_new_from_string(address_.c_str()));
  GObjectPtr<GSocketAddress> socket_address(g_inet_socket_address_new(inet.get(), static_cast<guint16>(port_)));
  if (!soup_server_listen(server_.get(), socket_address.get(), static_cast<SoupServerListenOptions>(0), &error)) {
    ADD_FAILURE() << "cannot listen on " << origin() << ": " << error->message;
    g_error_free(error);
  }
}

LoopbackServer::~LoopbackServer() { soup_server_disconnect(server_.get()); }

std::string LoopbackServer::origin() const { return "http://" + address_ + ":" + std::to_string(port_); }

void LoopbackServer::page(const std::string& path, std::string html) {
  file(path, "text/html; charset=utf-8", std::move(html));
}

void LoopbackServer::file(const std::string& path, std::string content_type, std::string body,
                          std::vector<std::pair<std::string, std::string>> headers) {
  // The handler owns its copies of the type, body and headers, so it can answer any number of
  // requests after the caller's values are gone.
  handle(path, [content_type = std::move(content_type), body = std::move(body), headers = std::move(headers)](
                   SoupServerMessage* message, const std::string&) {
    for (const auto& [name, value] : headers) {
      // Appended, not replaced: a header name given twice goes out twice, as several Set-Cookie
      // headers need.
      soup_message_headers_append(soup_server_message_get_response_headers(message), name.c_str(), value.c_str());
    }
    soup_server_message_set_status(message, 200, nullptr);
    // Copied for each response, because the body belongs to the handler, which a later
    // registration for the same path may destroy.
    soup_server_message_set_response(message, content_type.c_str(), SOUP_MEMORY_COPY, body.data(), body.size());
  });
}

void LoopbackServer::handle(const std::string& path, Handler handler) { handlers_[path] = std::move(handler); }

void LoopbackServer::on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
  auto* self = static_cast<LoopbackServer*>(data);
  GUri* uri = soup_server_message_get_uri(message);
  std::string full = path;
  if (const char* query = g_uri_get_query(uri)) full += std::string("?") + query;
  const char* cookie = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Cookie");
  // Recorded before the lookup, so requests that end in a 404 count too. A request for "/a?x=1" is
  // stored with its query but is answered by the handler for "/a".
  self->requests_.push_back({soup_server_message_get_method(message), full, cookie ? cookie : ""});
  if (auto it = self->handlers_.find(path); it != self->handlers_.end()) {
    it->second(message, path);
    return;
  }
  soup_server_message_set_status(message, 404, nullptr);
  static constexpr char kMissing[] = "<!DOCTYPE html><title>404</title>not here";
  // The array is static, so it can be sent without a copy; the subtraction leaves out its
  // terminating zero.
  soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, kMissing, sizeof kMissing - 1);
}

std::size_t LoopbackServer::count_requests(const std::string& path) const {
  std::size_t n = 0;
  for (const auto& request : requests_) {
    // Without a '?' find() gives npos and substr() keeps the whole path.
    if (request.path.substr(0, request.path.find('?')) == path) ++n;
  }
  return n;
}

bool LoopbackServer::wait_for_request(const std::string& path, std::chrono::milliseconds timeout) const {
  // Counts from the server's start, so a request that arrived before this call satisfies the wait
  // at once.
  return run_until([&] { return count_requests(path) > 0; }, timeout);
}

std::string LoopbackServer::title_page(const std::string& title, const std::string& url) {
  // dump() gives an object literal that the script can hold as it is, with quotes and backslashes
  // escaped: the title a"b becomes "a\"b".
  Json message{{"type", "UPDATE_TITLE"}, {"title", title}};
  if (!url.empty()) message["url"] = url;
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>framed</title></head><body>"
         "<p>framed page</p><script>window.addEventListener('load', () => parent.postMessage(" +
         message.dump() + ", '*'));</script></body></html>";
}

// Launcher

Launcher::Launcher(const TestHome& home, std::vector<std::string> languages) : home_(home) {
  // Must come before the window is created, so that no map or unmap of it is missed.
  watch_leaving_windows();
  register_server_ip_commands(commands_);
  std::vector<const char*> names;
  // These pointers borrow from `languages`, which lives until the constructor returns; the list
  // ends with a null, as WebKit expects.
  for (const auto& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  // Captures the constructor's locals by reference, so it may be called only while the constructor
  // runs.
  auto prepare = [&](MainWindow& window) {
    webkit_web_context_set_preferred_languages(window.web_context(), names.data());
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(window.web_view());
    // Injected at document start so that the page's own first scripts already meet the replaced
    // console.error. Each new document gets a fresh list, and errors inside framed pages are not
    // recorded.
    WebKitUserScript* probe = webkit_user_script_new(kConsoleProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, probe);
    webkit_user_script_unref(probe);
    g_signal_connect(window.web_view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       // WebKit reports FINISHED after a failed load too, so loaded_ means that
                       // loading has ended, not that it succeeded.
                       if (event == WEBKIT_LOAD_FINISHED) static_cast<Launcher*>(self)->loaded_ = true;
                     }),
                     this);
  };
  auto created = MainWindow::create(nullptr, app_settings(), commands_, home_.environment(), home_.site_data(),
                                    MORV_WEB_PROCESS_DIR, prepare);
  if (!created) {
    ADD_FAILURE() << "the main window was not created: " << created.error();
    // Ends the constructor, as the accessors would otherwise dereference a null window_.
    throw std::runtime_error(created.error());
  }
  window_ = created.value();
  // A test may close the window as the user does.
  g_signal_connect(window_->window(), "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<Launcher*>(self)->window_ = nullptr; }),
                   this);
}

Launcher::~Launcher() {
  if (!window_) return;
  // Disconnected first, so that load events during the teardown do not reach this object.
  g_signal_handlers_disconnect_by_data(window_->web_view(), this);
  GtkWidget* window = GTK_WIDGET(window_->window());
  // Emits "destroy", whose handler clears window_. The unmap that comes with it also puts the
  // window among those that the next click waits for.
  gtk_widget_destroy(window);
  // Let the web processes see the view go before the next test starts; the
  // engine tells nothing when they have.
  run_until([] { return false; }, 100ms);
}

void Launcher::wait_loaded() {
  // A failed ASSERT returns from this function alone; reload(), load() and the test itself carry
  // on unless they check for it.
  ASSERT_TRUE(run_until([&] { return loaded_; })) << "the launcher page did not load";
}

void Launcher::reload() {
  // Cleared before the request, here and in load(); a value left over from the previous page would
  // end the wait immediately.
  loaded_ = false;
  webkit_web_view_reload(web_view());
  wait_loaded();
}

void Launcher::load(const std::string& uri) {
  loaded_ = false;
  webkit_web_view_load_uri(web_view(), uri.c_str());
  wait_loaded();
}

CommandOutput run_command(const std::vector<std::string>& command) {
  std::vector<const char*> argv;
  for (const auto& part : command) argv.push_back(part.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GObjectPtr<GSubprocess> process(g_subprocess_newv(
      argv.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
      &error));
  if (!process) {
    ADD_FAILURE() << "cannot run " << command[0] << ": " << error->message;
    g_error_free(error);
    return {};
  }
  struct State {
    bool done = false;
    GCharPtr out;
  } state;
  g_subprocess_communicate_utf8_async(
      process.get(), nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<State*>(data);
        gchar* out = nullptr;
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr, nullptr);
        s->out.reset(out);
        s->done = true;
      },
      &state);
  EXPECT_TRUE(run_until([&] { return state.done; }, 30s)) << command[0] << " did not finish";
  // A command ended by a signal has no exit status and gives -1, the same as one that could not be
  // started.
  return {g_subprocess_get_if_exited(process.get()) ? g_subprocess_get_exit_status(process.get()) : -1,
          state.out ? state.out.get() : ""};
}

void Launcher::xdotool(std::vector<std::string> arguments) {
  GtkWindow* shown = window();
  // Until the window is mapped it may have no GdkWindow, and so no X id to pass on.
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(shown)); }));
  wait_for_window_manager();
  gtk_window_present(shown);
  const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(shown))));
  std::vector<std::string> command{"xdotool"};
  // Only an argument that is exactly "{window}" is replaced; the text inside a longer argument is
  // left as it is.
  for (auto& argument : arguments) command.push_back(argument == "{window}" ? xid : argument);
  ASSERT_EQ(run_command(command).status, 0) << "xdotool failed";
}

void click_window(GtkWindow* window, int x, int y) {
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  wait_for_window_manager();
  const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))));
  // The pointer is moved relative to this window, so x and y are counted from its top left corner
  // wherever the window manager has put it.
  ASSERT_EQ(run_command({"xdotool", "windowactivate", "--sync", xid, "mousemove", "--window", xid, std::to_string(x),
                         std::to_string(y), "click", "1"})
                .status,
            0);
}

void Launcher::click(int x, int y, int button) {
  xdotool({"windowfocus", "--sync", "{window}", "mousemove", "--window", "{window}", std::to_string(x),
           std::to_string(y), "click", std::to_string(button)});
}

void Launcher::keys(const std::vector<std::string>& names) {
  // --clearmodifiers lifts modifier keys that are held down, so that they do not mix with the keys
  // sent.
  std::vector<std::string> arguments{"windowfocus", "--sync", "{window}", "key", "--clearmodifiers"};
  arguments.insert(arguments.end(), names.begin(), names.end());
  xdotool(std::move(arguments));
}

std::string view_pixels(WebKitWebView* view, const GdkRectangle& area) {
  cairo_surface_t* shot = nullptr;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_INCLUDE_SELECTION_HIGHLIGHTING, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer out) {
        auto* surface = static_cast<cairo_surface_t**>(out);
        *surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
      },
      &shot);
  // The wait comes first, so the size is read only from a surface that exists. An area at 10,20 of
  // 30 by 40 needs a surface of at least 40 by 60.
  if (!run_until([&] { return shot != nullptr; }) || cairo_image_surface_get_width(shot) < area.x + area.width ||
      cairo_image_surface_get_height(shot) < area.y + area.height) {
    if (shot) cairo_surface_destroy(shot);
    return {};
  }
  // Cairo requires a flush before the pixel memory is read directly.
  cairo_surface_flush(shot);
  std::string bytes;
  const int stride = cairo_image_surface_get_stride(shot);
  for (int y = area.y; y < area.y + area.height; ++y) {
    // Rows are `stride` bytes apart, which may be more than the width needs, so they are copied
    // one at a time. At x 10 and width 30, a row starts 40 bytes in and gives 120 bytes; the
    // result has no padding between rows.
    bytes.append(reinterpret_cast<const char*>(cairo_image_surface_get_data(shot)) + y * stride + area.x * 4,
                 static_cast<std::size_t>(area.width) * 4);
  }
  cairo_surface_destroy(shot);
  return bytes;
}

Json eval_in(WebKitWebView* view, const std::string& body, std::string* error) {
  struct Pending {
    bool done = false;
    Json value;
    std::string error;
  } pending;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        GError* failure = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &failure);
        if (!value) {
          p->error = failure ? failure->message : "unknown failure";
          if (failure) g_error_free(failure);
        } else {
          // For undefined the value keeps its default, JSON null, so a caller cannot tell the two
          // apart.
          if (!jsc_value_is_undefined(value)) {
            GCharPtr json(jsc_value_to_json(value, 0));
            // With exceptions turned off, text that does not parse becomes a discarded value;
            // nothing may be thrown through the C callback.
            if (json) p->value = Json::parse(json.get(), nullptr, false);
          }
          g_object_unref(value);
        }
        p->done = true;
      },
      &pending);
  if (!run_until([&] { return pending.done; })) {
    ADD_FAILURE() << "script did not finish: " << body;
    // The callback still points at `pending`; keep the loop going until it lands.
    run_until([&] { return pending.done; }, 60s);
    return nullptr;
  }
  if (!pending.error.empty()) {
    if (error) {
      *error = pending.error;
    } else {
      ADD_FAILURE() << "script failed: " << pending.error << "\n" << body;
    }
    return nullptr;
  }
  return pending.value;
}

Json Launcher::eval(const std::string& body, std::string* error) { return eval_in(web_view(), body, error); }

bool Launcher::wait_for(const std::string& condition, std::chrono::milliseconds timeout) {
  // The polling runs inside the page as a single script, trying about every 20 ms. `condition` is
  // pasted into an if, so it must be an expression, and one that throws, say on an element that is
  // not there yet, counts as not yet true.
  const std::string body = "const deadline = Date.now() + " + std::to_string(timeout.count()) +
                           ";\n"
                           "while (Date.now() < deadline) {\n"
                           "  try { if (" +
                           condition +
                           ") return true; } catch (e) {}\n"
                           "  await new Promise((r) => setTimeout(r, 20));\n"
                           "}\n"
                           "return false;";
  const Json satisfied = eval(body);
  if (satisfied != Json(true)) {
    ADD_FAILURE() << "timed out waiting for: " << condition;
    return false;
  }
  return true;
}

std::vector<std::string> Launcher::console_errors() {
  // A document without the probe has no such list and reports no errors.
  const Json entries = eval("return window.__morvConsoleErrors || [];");
  return entries.is_array() ? entries.get<std::vector<std::string>>() : std::vector<std::string>{};
}

NavigationLog::NavigationLog(WebKitWebView* view) : view_(view) {
  // A hook, not a handler: the shell's handlers may end the signal's emission.
  hook_ = g_signal_add_emission_hook(
      g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
      +[](GSignalInvocationHint*, guint, const GValue* params, gpointer data) -> gboolean {
        auto* self = static_cast<NavigationLog*>(data);
        // The hook sees this signal from all web views of the process, so others are passed over,
        // as are decisions about new windows and responses.
        if (g_value_get_object(&params[0]) != self->view_ ||
            g_value_get_enum(&params[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
          return TRUE;
        }
        auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&params[1]));
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        static const std::map<WebKitNavigationType, const char*> kinds{
            {WEBKIT_NAVIGATION_TYPE_LINK_CLICKED, "link"},
            {WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED, "form"},
            {WEBKIT_NAVIGATION_TYPE_BACK_FORWARD, "back-forward"},
            {WEBKIT_NAVIGATION_TYPE_RELOAD, "reload"},
            {WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED, "form-resubmit"}};
        const auto kind = kinds.find(webkit_navigation_action_get_navigation_type(action));
        self->asked_.push_back(std::string(kind == kinds.end() ? "other" : kind->second) + " " + (uri ? uri : ""));
        return TRUE;
      },
      this, nullptr);
}

NavigationLog::~NavigationLog() {
  // The hook holds a bare pointer to this object, so it has to be gone before the object is.
  g_signal_remove_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), hook_);
}

std::vector<std::string> NavigationLog::since(std::size_t mark) const {
  // A mark past the end is clamped: with 3 entries, mark 1 gives the last two and mark 5 gives
  // none.
  return {asked_.begin() + static_cast<std::ptrdiff_t>(std::min(mark, asked_.size())), asked_.end()};
}

bool NavigationLog::wait_for(const std::string& navigation, std::size_t mark, std::chrono::milliseconds timeout) const {
  return run_until(
      [&] {
        const auto asked = since(mark);
        return std::find(asked.begin(), asked.end(), navigation) != asked.end();
      },
      timeout);
}

void serve_attachments(LoopbackServer& server) {
  server.handle("/get", [](SoupServerMessage* message, const std::string&) {
    const char* query = g_uri_get_query(soup_server_message_get_uri(message));
    // The name travels percent-encoded in the query: /get?a%20b.txt suggests "a b.txt". A missing
    // query or an invalid escape gives an empty name.
    GCharPtr name(g_uri_unescape_string(query ? query : "", nullptr));
    const std::string disposition = "attachment; filename=\"" + std::string(name ? name.get() : "") + "\"";
    soup_message_headers_append(soup_server_message_get_response_headers(message), "Content-Disposition",
                                disposition.c_str());
    static constexpr char kBody[] = "saved bytes\n";
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_STATIC, kBody, sizeof kBody - 1);
  });
}

GtkWidget* shown_dialog() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    // Mapped: on screen, not merely about to be.
    if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
      // The search does not stop here, so with several dialogs on screen the last in GTK's list is
      // returned.
      found = GTK_WIDGET(item->data);
    }
  }
  // Frees the list alone; the windows in it are not owned by the caller.
  g_list_free(windows);
  return found;
}

void press_in_dialog(GtkWidget* dialog, const std::string& keys) {
  ASSERT_TRUE(dialog);
  // A dialog has an X window of its own, so keys sent to the launcher's window would not reach it.
  // `keys` is passed as one argument and so names one key or chord, such as "Return" or "alt+F4".
  const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(dialog)));
  EXPECT_EQ(run_command({"xdotool", "windowactivate", "--sync", xid, "windowfocus", "--sync", xid, "key",
                         "--clearmodifiers", keys})
                .status,
            0);
}

std::string property_of(GtkWidget* dialog, const char* name) {
  gchar* text = nullptr;
  // g_object_get returns a newly allocated string, which `owned` frees. The property must hold a
  // string, since its value is written into a char pointer.
  g_object_get(dialog, name, &text, nullptr);
  GCharPtr owned(text);
  return owned ? owned.get() : "";
}

}  // namespace morv::e2e

// morv-demo-server: a stand-in for a Morv server, for trying the launcher
// without one. Serves the demo pages on http://127.0.0.1:8000 and, with
// --run, starts a program once it listens and ends with it.
//
//   morv-demo-server [--pages DIR] [--run PROGRAM [ARGUMENT...]]
//
// With --run the exit status is the program's. Without it the server runs
// until it is interrupted.

#include <gio/gio.h>
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "gobject_ptr.h"

namespace {

constexpr char kAddress[] = "127.0.0.1";
constexpr guint16 kPort = 8000;

struct Server {
  std::string pages;
  GMainLoop* loop = nullptr;
  GSubprocess* child = nullptr;
  int status = 0;
};

// Only plain file names of the pages folder are served: no folders, no
// hidden files, nothing outside it.
const char* content_type(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.find('/') != std::string_view::npos) return nullptr;
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".svg")) return "image/svg+xml";
  return nullptr;
}

void respond(SoupServerMessage* message, guint status, const char* type, GBytes* body) {
  soup_server_message_set_status(message, status, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  // Pages edited while the demo runs show up at the next load.
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  gsize size = 0;
  const void* data = g_bytes_get_data(body, &size);
  soup_server_message_set_response(message, type, SOUP_MEMORY_COPY, static_cast<const char*>(data), size);
}

void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
  const auto* server = static_cast<const Server*>(data);
  const std::string_view method = soup_server_message_get_method(message);
  // One line per request, so whoever runs the demo sees the launcher's traffic.
  std::printf("%s %s\n", method.data(), path);
  std::fflush(stdout);
  if (method != "GET" && method != "HEAD") {
    soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    return;
  }

  std::string_view name = path;
  if (name == "/") name = "/index.html";
  name.remove_prefix(1);
  if (const char* type = content_type(name)) {
    morv::GCharPtr file(g_build_filename(server->pages.c_str(), std::string(name).c_str(), nullptr));
    gchar* contents = nullptr;
    gsize length = 0;
    if (g_file_get_contents(file.get(), &contents, &length, nullptr)) {
      morv::GBytesPtr body(g_bytes_new_take(contents, length));
      respond(message, SOUP_STATUS_OK, type, body.get());
      return;
    }
  }
  static constexpr char kMissing[] =
      "<!DOCTYPE html><meta charset=\"utf-8\"><title>Not found</title>"
      "<p>No such demo page. <a href=\"/\">Back to the dashboard</a>.</p>";
  morv::GBytesPtr body(g_bytes_new_static(kMissing, sizeof kMissing - 1));
  respond(message, SOUP_STATUS_NOT_FOUND, "text/html; charset=utf-8", body.get());
}

void on_child_exit(GObject* source, GAsyncResult* result, gpointer data) {
  auto* server = static_cast<Server*>(data);
  auto* child = G_SUBPROCESS(source);
  g_subprocess_wait_finish(child, result, nullptr);
  if (g_subprocess_get_if_exited(child)) {
    server->status = g_subprocess_get_exit_status(child);
  } else if (g_subprocess_get_if_signaled(child)) {
    server->status = 128 + g_subprocess_get_term_sig(child);
  }
  g_main_loop_quit(server->loop);
}

gboolean on_stop_signal(gpointer data) {
  auto* server = static_cast<Server*>(data);
  // With a program running, ask it to end and leave when it has; else leave now.
  if (server->child) {
    g_subprocess_send_signal(server->child, SIGTERM);
  } else {
    g_main_loop_quit(server->loop);
  }
  return G_SOURCE_CONTINUE;
}

// The program dies with the server, so neither outlives the other.
void end_with_parent(gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }

int usage() {
  std::fprintf(stderr, "usage: morv-demo-server [--pages DIR] [--run PROGRAM [ARGUMENT...]]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Server server;
  server.pages = MORV_DEMO_PAGES;
  std::vector<const char*> program;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--pages" && i + 1 < argc) {
      server.pages = argv[++i];
    } else if (argument == "--run" && i + 1 < argc) {
      program.assign(argv + i + 1, argv + argc);
      break;
    } else {
      return usage();
    }
  }
  if (!g_file_test(server.pages.c_str(), G_FILE_TEST_IS_DIR)) {
    std::fprintf(stderr, "morv-demo-server: no pages folder at %s\n", server.pages.c_str());
    return 1;
  }

  morv::GObjectPtr<SoupServer> soup(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "server-header", "morv-demo", nullptr)));
  soup_server_add_handler(soup.get(), nullptr, on_request, &server, nullptr);
  morv::GObjectPtr<GInetAddress> inet(g_inet_address_new_from_string(kAddress));
  morv::GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(inet.get(), kPort));
  GError* raw_error = nullptr;
  if (!soup_server_listen(soup.get(), address.get(), static_cast<SoupServerListenOptions>(0), &raw_error)) {
    morv::GErrorPtr error(raw_error);
    std::fprintf(stderr, "morv-demo-server: cannot listen on %s:%u: %s\n", kAddress, kPort, error->message);
    return 1;
  }
  std::fprintf(stderr, "morv-demo-server: serving %s on http://%s:%u/\n", server.pages.c_str(), kAddress, kPort);

  server.loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGINT, on_stop_signal, &server);
  g_unix_signal_add(SIGTERM, on_stop_signal, &server);
  morv::GObjectPtr<GSubprocess> child;
  if (!program.empty()) {
    program.push_back(nullptr);
    morv::GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE));
    g_subprocess_launcher_set_child_setup(launcher.get(), end_with_parent, nullptr, nullptr);
    child.reset(g_subprocess_launcher_spawnv(launcher.get(), program.data(), &raw_error));
    if (!child) {
      morv::GErrorPtr error(raw_error);
      std::fprintf(stderr, "morv-demo-server: cannot start %s: %s\n", program.front(), error->message);
      g_main_loop_unref(server.loop);
      return 1;
    }
    server.child = child.get();
    g_subprocess_wait_async(child.get(), nullptr, on_child_exit, &server);
  }
  g_main_loop_run(server.loop);
  g_main_loop_unref(server.loop);
  soup_server_disconnect(soup.get());
  return server.status;
}

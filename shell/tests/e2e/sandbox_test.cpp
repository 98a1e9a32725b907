// What still works with web content in the engine's sandbox, where the web
// processes cannot see the user's files: uploads of a file that the user
// picks, and the early lookup of the server's name.

#include <fstream>

#include <gio/gio.h>

#include "gobject_ptr.h"
#include "harness.h"

namespace morv::e2e {
namespace {

constexpr const char* kUploadServer = "127.0.0.17";

// A form whose file field a real click opens (through the big label); once a
// file is chosen, the page reads it as the upload's script would and sends
// the form, file and read text, as a multipart POST.
constexpr const char* kUploadForm = R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><title>upload</title></head>
<body style="margin:0">
<form id="form" method="post" enctype="multipart/form-data" action="/upload">
  <input type="hidden" name="read" id="read">
  <label for="file" style="display:block;height:400px;background:#ccc">choose a file</label>
  <input type="file" name="file" id="file">
</form>
<script>
  document.getElementById('file').addEventListener('change', async (event) => {
    document.getElementById('read').value = await event.target.files[0].text();
    document.getElementById('form').submit();
  });
  window.addEventListener('load', () => fetch('/ready'));
</script></body></html>)HTML";

TEST(Sandbox, AFileChosenForAnUploadReachesTheServer) {
  TestHome home;
  home.store_address(kUploadServer);
  // Outside everything the sandbox shows the web process.
  const std::string picked = home.root() + "/faktura.txt";
  const std::string content = "faktura 2026/12 \xc5\xbc\xc3\xb3\xc5\x82w";
  std::ofstream(picked, std::ios::binary) << content;

  LoopbackServer server(kUploadServer);
  server.page("/", kUploadForm);
  server.page("/ready", "ok");
  std::string body;
  server.handle("/upload", [&](SoupServerMessage* message, const std::string&) {
    GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(message));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    body.assign(data ? data : "", size);
    g_bytes_unref(bytes);
    soup_server_message_set_status(message, 200, nullptr);
    static constexpr char kDone[] = "<!DOCTYPE html><title>done</title>done";
    soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, kDone, sizeof kDone - 1);
  });

  Launcher launcher(home);
  launcher.wait_loaded();
  // The user's choice in the file chooser.
  struct Chooser {
    std::string file;
    int opened = 0;
  } chooser{picked};
  auto choose = +[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) -> gboolean {
    auto* c = static_cast<Chooser*>(data);
    ++c->opened;
    const char* files[] = {c->file.c_str(), nullptr};
    webkit_file_chooser_request_select_files(request, files);
    return TRUE;
  };
  g_signal_connect(launcher.web_view(), "run-file-chooser", G_CALLBACK(choose), &chooser);
  ASSERT_TRUE(server.wait_for_request("/ready"));
  launcher.click(300, 32 + 200);
  ASSERT_TRUE(run_until([&] { return !body.empty(); })) << "opened the chooser " << chooser.opened << " times";
  g_signal_handlers_disconnect_by_data(launcher.web_view(), &chooser);

  EXPECT_EQ(chooser.opened, 1);
  EXPECT_NE(body.find("name=\"file\"; filename=\"faktura.txt\"\r\nContent-Type: text/plain\r\n\r\n" + content + "\r\n"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("name=\"read\"\r\n\r\n" + content + "\r\n"), std::string::npos) << body;
}

TEST(Sandbox, TheServersNameIsLookedUpWhenTheStoredAddressIsAnswered) {
  struct Case {
    const char* stored;
    std::vector<std::string> looked_up;
  };
  const Case cases[] = {
      {" Morv-Server.test ", {"morv-server.test"}},
      {"127.0.0.18", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    TestHome home;
    if (*c.stored) home.store_address(c.stored);
    Launcher launcher(home);
    std::vector<std::string> looked_up;
    // Before the page has run any script: the loop has not turned yet.
    ASSERT_NE(launcher.main_window().dns_prefetch(), nullptr);
    launcher.main_window().dns_prefetch()->set_resolver([&](const std::string& name) { looked_up.push_back(name); });
    launcher.wait_loaded();
    // The page asked at its load; a second call, answered after the first, is one more.
    launcher.eval("await __SHELL__.core.invoke('get_server_ip');");
    EXPECT_EQ(looked_up.size(), c.looked_up.empty() ? 0u : 2u) << c.stored;
    for (const auto& name : looked_up) EXPECT_EQ(name, c.looked_up.front()) << c.stored;
  }
}

// The engine itself, not a stand-in: with "localhost" stored (a name that
// GLib resolves without a resolver, as a loopback-only namespace requires),
// the network process connects to the server while the page still pauses,
// before the first frame is even asked for.
TEST(Sandbox, TheEngineConnectsToANamedServerBeforeTheFirstFrameAsksForIt) {
  TestHome home;
  home.store_address("localhost");
  struct Seen {
    int connections = 0;
    int connections_before_frame = 0;
    bool frame_asked = false;
  } seen;
  // Accepts and holds connections; it never answers, so the tab stays empty.
  GObjectPtr<GSocketService> listener(g_socket_service_new());
  std::vector<GObjectPtr<GSocketConnection>> held;
  bool listening = false;
  for (const char* address : {"127.0.0.1", "::1"}) {
    GObjectPtr<GInetAddress> inet(g_inet_address_new_from_string(address));
    GObjectPtr<GSocketAddress> socket_address(g_inet_socket_address_new(inet.get(), 8000));
    GError* error = nullptr;
    if (g_socket_listener_add_address(G_SOCKET_LISTENER(listener.get()), socket_address.get(), G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_TCP, nullptr, nullptr, &error)) {
      listening = true;
    }
    g_clear_error(&error);
  }
  ASSERT_TRUE(listening);
  struct Incoming {
    Seen* seen;
    std::vector<GObjectPtr<GSocketConnection>>* held;
  } incoming{&seen, &held};
  g_signal_connect(listener.get(), "incoming",
                   G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer data) -> gboolean {
                     auto* in = static_cast<Incoming*>(data);
                     ++in->seen->connections;
                     if (!in->seen->frame_asked) ++in->seen->connections_before_frame;
                     in->held->emplace_back(G_SOCKET_CONNECTION(g_object_ref(connection)));
                     return TRUE;
                   }),
                   &incoming);

  Launcher launcher(home);
  g_signal_connect(launcher.web_view(), "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) -> gboolean {
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                     auto* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     if (g_str_has_prefix(uri, "http://localhost:8000")) static_cast<Seen*>(data)->frame_asked = true;
                     return FALSE;
                   }),
                   &seen);
  ASSERT_TRUE(run_until([&] { return seen.frame_asked; }));
  g_signal_handlers_disconnect_by_data(launcher.web_view(), &seen);
  g_socket_service_stop(listener.get());
  g_signal_handlers_disconnect_by_data(listener.get(), &incoming);
  EXPECT_GE(seen.connections_before_frame, 1) << seen.connections << " connections in all";
}

}  // namespace
}  // namespace morv::e2e

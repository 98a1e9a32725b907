// The bridge script in documents that should never get the bridge: a top
// frame of another origin, about:blank and data: documents, frames of any
// origin and windows that a page opened. The main window keeps most of
// them away by its navigation lock; here the script stands alone, in a
// view of its own without that lock, so that it is the script that refuses.

#include "bridge.h"
#include "harness.h"
#include "page_host.h"
#include "server_ip_commands.h"

namespace morv::e2e {
namespace {

// Runs in every document that the bridge script runs in, before it, so a
// document that shows the marker but no `__SHELL__` was refused by the
// script rather than never given it. Documents of this scheme cannot read
// each other (it is registered as local), so a framed or opened document
// reports what it has to its top window or its opener.
constexpr const char* kMarker = R"JS(
window.__injected = true;
window.addEventListener('load', () => {
  const report = { report: location.href, has: [window.__injected === true, typeof window.__SHELL__] };
  if (window !== window.top) window.top.postMessage(report, '*');
  else if (window.opener) window.opener.postMessage(report, '*');
});
)JS";

// Collects the reports that reach the top document, and waits for one.
constexpr const char* kCollect = R"JS(
if (!window.__reports) {
  window.__reports = [];
  window.addEventListener('message', (e) => { if (e.data && e.data.report) window.__reports.push(e.data); });
}
window.__reportOf = async (url) => {
  for (;;) {
    const found = window.__reports.find((r) => r.report === url);
    if (found) return found.has;
    await new Promise((r) => setTimeout(r, 20));
  }
};
)JS";

void add_script(WebKitUserContentManager* manager, const std::string& source, WebKitUserContentInjectedFrames frames) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// A window with one web view on a web context that serves the app-private
// origin, whose page may open windows; the windows it opens are views
// related to it, with the same user content.
class ScriptView {
 public:
  explicit ScriptView(const TestHome& home) {
    GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", home.site_data().data_dir.c_str(),
                     "base-cache-directory", home.site_data().cache_dir.c_str(), nullptr)));
    context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    register_page_host(context_.get());
    manager_.reset(webkit_user_content_manager_new());
    view_ = make_view(nullptr);
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view_), TRUE);
    g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView* opener, WebKitNavigationAction*, gpointer self) {
                       return GTK_WIDGET(static_cast<ScriptView*>(self)->make_view(opener));
                     }),
                     this);
  }
  ~ScriptView() {
    for (GtkWidget* window : windows_) gtk_widget_destroy(window);
    // The engine tells nothing when its web processes have seen the views go.
    run_until([] { return false; }, 100ms);
  }
  ScriptView(const ScriptView&) = delete;
  ScriptView& operator=(const ScriptView&) = delete;

  WebKitWebView* view() const { return view_; }
  WebKitUserContentManager* manager() const { return manager_.get(); }

  void load(const std::string& uri) {
    loaded_ = false;
    webkit_web_view_load_uri(view_, uri.c_str());
    ASSERT_TRUE(run_until([&] { return loaded_; })) << uri;
  }
  Json eval(const std::string& body) { return eval_in(view_, body); }

 private:
  WebKitWebView* make_view(WebKitWebView* related) {
    auto* view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                        "user-content-manager", manager_.get(), nullptr)
                                         : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                                        "user-content-manager", manager_.get(), nullptr));
    if (!related) {
      g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_FINISHED) static_cast<ScriptView*>(self)->loaded_ = true;
                       }),
                       this);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    windows_.push_back(window);
    return view;
  }

  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> manager_;
  WebKitWebView* view_ = nullptr;
  std::vector<GtkWidget*> windows_;
  bool loaded_ = false;
};

// What a document has of the bridge, as [marker, typeof __SHELL__].
constexpr const char* kWhatItHas = "[window.__injected === true, typeof window.__SHELL__]";

TEST(BridgeScript, GivesNothingToOtherTopDocumentsNorToOpenedWindows) {
  TestHome home;
  LoopbackServer server("127.0.0.22");
  server.page("/", "<!DOCTYPE html><title>server</title>");
  ScriptView shown(home);
  add_script(shown.manager(), kMarker, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  CommandTable commands;
  register_server_ip_commands(commands);
  ViewMessages messages(shown.view());
  Bridge bridge(shown.view(), messages, commands, AppContext{app_settings(), home.environment()});

  const Json refused = Json::array({true, "undefined"});
  for (const std::string& uri :
       {server.origin() + "/", std::string("about:blank"), std::string("data:text/html,<title>data</title>")}) {
    shown.load(uri);
    EXPECT_EQ(shown.eval("return " + std::string(kWhatItHas) + ";"), refused) << uri;
  }

  // The launcher page gets the bridge; the windows it opens, of its own
  // origin or about:blank (which inherits it), do not.
  shown.load("morv://localhost/index.html");
  ASSERT_EQ(shown.eval("return " + std::string(kWhatItHas) + ";"), Json::array({true, "object"}));
  shown.eval(kCollect);
  for (const char* url : {"morv://localhost/index.html#opened", "about:blank"}) {
    EXPECT_EQ(shown.eval("if (!window.open(" + Json(url).dump() +
                         ")) return 'not opened';"
                         "return await __reportOf(" +
                         Json(url).dump() + ");"),
              Json::array({true, "undefined"}))
        << url;
  }
  EXPECT_FALSE(home.stored_address());
}

// Framed documents get the marker and the bridge script too, as if the
// engine put top-frame scripts into frames.
TEST(BridgeScript, GivesNothingToFramesOfAnyOrigin) {
  TestHome home;
  LoopbackServer server("127.0.0.23");
  server.page("/", "<!DOCTYPE html><title>server</title>");
  ScriptView shown(home);
  add_script(shown.manager(), kMarker, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  add_script(shown.manager(), bridge_script(std::string(32, 'a')), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);

  shown.load("morv://localhost/index.html");
  ASSERT_EQ(shown.eval("return " + std::string(kWhatItHas) + ";"), Json::array({true, "object"}));
  shown.eval(kCollect);
  const std::string other = server.origin() + "/";
  const Json framed = shown.eval("for (const src of ['morv://localhost/index.html#framed', " + Json(other).dump() +
                                 "]) {"
                                 "  const frame = document.createElement('iframe');"
                                 "  frame.src = src;"
                                 "  document.body.appendChild(frame);"
                                 "}"
                                 "return [await __reportOf('morv://localhost/index.html#framed'), await __reportOf(" +
                                 Json(other).dump() + ")];");
  EXPECT_EQ(framed, Json::array({Json::array({true, "undefined"}), Json::array({true, "undefined"})}));
}

}  // namespace
}  // namespace morv::e2e

// A framed server page tries to navigate the launcher's top frame to
// documents that never reach the server: about:blank, data:, javascript:
// and blob: addresses, by script and by a user's click on a link. The
// launcher document must stay, in the same page life, with its tabs and
// its bridge.

#include <algorithm>

#include "page_fixture.h"

namespace morv::e2e {
namespace {

// Tries one way to navigate the top frame, chosen by the query: `target`
// (about, data, javascript, blob) and `method` (assign, replace, open, the
// same three from a user's click as click-assign and so on, or a link). It
// reports to the server when it has tried, or for a link when
// the link is ready and when it has been clicked.
constexpr const char* kHijackPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>hijack</title></head><body style="margin:0">
<a id="link" target="_top" style="display:block;width:100vw;height:100vh">take over</a>
<script>
const params = new URLSearchParams(location.search);
const report = (what) => fetch('/' + what + '-' + params.get('n'), { method: 'POST', keepalive: true });
const html = '<title>hijacked</title><p>hijacked</p>';
function targetUrl() {
  switch (params.get('target')) {
    case 'about': return 'about:blank';
    case 'data': return 'data:text/html,' + encodeURIComponent(html);
    case 'javascript': return 'javascript:' + JSON.stringify(html);
    case 'blob': return URL.createObjectURL(new Blob([html], { type: 'text/html' }));
  }
  return 'about:blank#unknown';
}
function attempt(url, how) {
  try {
    if (how === 'assign') top.location = url;
    else if (how === 'replace') top.location.replace(url);
    else if (how === 'open') window.open(url, '_top');
  } catch (e) {}
  // After the attempt has been handed to the engine.
  setTimeout(() => report('tried'), 0);
}
window.addEventListener('load', () => {
  const url = targetUrl();
  const method = params.get('method');
  const link = document.getElementById('link');
  if (method === 'link') {
    link.href = url;
    link.addEventListener('click', () => report('clicked'));
  } else if (method.startsWith('click-')) {
    // The click runs the script instead of following the link.
    link.addEventListener('click', (event) => {
      event.preventDefault();
      report('clicked');
      attempt(url, method.slice('click-'.length));
    });
  } else {
    attempt(url, method);
    return;
  }
  report('ready');
});
</script></body></html>)HTML";

// Notes every load of the view's main frame.
class MainFrameLoads {
 public:
  explicit MainFrameLoads(WebKitWebView* view) : view_(view) {
    handler_ =
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
                           const char* uri = webkit_web_view_get_uri(v);
                           static_cast<MainFrameLoads*>(self)->events_.push_back(
                               std::to_string(static_cast<int>(event)) + " " + (uri ? uri : "(none)"));
                         }),
                         this);
  }
  ~MainFrameLoads() { g_signal_handler_disconnect(view_, handler_); }
  MainFrameLoads(const MainFrameLoads&) = delete;
  MainFrameLoads& operator=(const MainFrameLoads&) = delete;
  const std::vector<std::string>& events() const { return events_; }
  bool committed() const { return has(WEBKIT_LOAD_COMMITTED); }
  bool finished() const { return has(WEBKIT_LOAD_FINISHED); }

 private:
  bool has(WebKitLoadEvent event) const {
    const std::string prefix = std::to_string(static_cast<int>(event)) + " ";
    for (const auto& e : events_) {
      if (e.starts_with(prefix)) return true;
    }
    return false;
  }

  WebKitWebView* view_;
  gulong handler_ = 0;
  std::vector<std::string> events_;
};

struct Attempt {
  const char* target;
  const char* method;
};

class TopNavigation : public testing::TestWithParam<Attempt> {};

TEST_P(TopNavigation, LeavesTheLauncherDocumentInPlace) {
  const Attempt attempt = GetParam();
  TestHome home;
  page::Server server("127.0.0.21");
  home.store_address(server.http.address());
  server.http.page("/hijack", kHijackPage);

  page::Life life(home);
  ASSERT_TRUE(life.wait_workspace());
  life.click_new_tab();
  ASSERT_TRUE(life.wait_for("document.querySelectorAll('iframe.app-iframe').length === 2"));
  const std::vector<std::string> tabs = life.tab_ids();
  life.eval("window.__life = 'first';");
  WebKitWebView* view = life.launcher().web_view();

  MainFrameLoads loads(view);
  const std::string method = attempt.method;
  life.eval("document.getElementById('iframe-" + tabs.back() +
            "').src = " + page::js(server.base() + "/hijack?n=1&target=" + attempt.target + "&method=" + method) + ";");
  if (method == "link" || method.starts_with("click-")) {
    ASSERT_TRUE(server.http.wait_for_request("/ready-1"));
    life.real_click("#iframe-" + tabs.back());
    ASSERT_TRUE(server.http.wait_for_request("/clicked-1")) << "the click did not reach the page";
  }
  if (method != "link") {
    ASSERT_TRUE(server.http.wait_for_request("/tried-1"));
  }
  // Whatever the attempt started would show as a load of the main frame;
  // give it the time to begin, and a load that began the time to end.
  run_until([&] { return !loads.events().empty(); }, 1500ms);
  if (!loads.events().empty()) {
    ASSERT_TRUE(run_until([&] { return loads.finished(); }));
  }

  ASSERT_FALSE(loads.committed()) << testing::PrintToString(loads.events());
  EXPECT_STREQ(webkit_web_view_get_uri(view), "morv://localhost/index.html");
  EXPECT_EQ(life.eval("return [location.href, window.__life, typeof __SHELL__.core.invoke];"),
            Json::array({"morv://localhost/index.html", "first", "function"}));
  EXPECT_EQ(life.tab_ids(), tabs);
  EXPECT_EQ(life.eval("return await __SHELL__.core.invoke('get_server_ip');"), server.http.address());
}

// Script without and with a user's click in the framed page (a click lets
// a framed page navigate the top frame), and a link with target="_top".
INSTANTIATE_TEST_SUITE_P(Targets, TopNavigation, testing::ValuesIn([] {
                           std::vector<Attempt> all;
                           for (const char* target : {"about", "data", "javascript", "blob"}) {
                             for (const char* method : {"assign", "replace", "open", "click-assign", "click-replace",
                                                        "click-open", "link"}) {
                               all.push_back({target, method});
                             }
                           }
                           return all;
                         }()),
                         [](const testing::TestParamInfo<Attempt>& param) {
                           std::string name = std::string(param.param.target) + "_" + param.param.method;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace morv::e2e

// The launcher's top frame keeps the launcher page whatever a framed page
// does: a tab page or a page of yet another origin framed inside it sends
// the top frame to about:, data:, blob: and javascript: addresses, to a
// port that refuses the connection and to a page of another origin, with
// no click, right after a click, and from a timer long after a click
// (when the engine no longer counts the attempt as the user's action but
// remembers that the frame was clicked). A popup of a tab page tries the
// same through its opener. The launcher page's own navigations meet the
// rules behind the tab frames' sandbox.

#include <algorithm>

#include "page_fixture.h"

namespace morv::e2e {
namespace {

// Tries to navigate the top frame once, to the address named by `target`,
// as `when` says: "now" at load, "click" in the handler of a click
// anywhere in the page, "late" 1.5 s after that click, "link" by the click
// following a target="_top" link that fills the page; "opener" and
// "opener-script" at load in a popup, through `opener.top` and through a
// script run in the opener; "idle" not at all. It reports to its own
// server when its click handler is ready, when it was clicked, and when
// the attempt has been handed to the engine.
constexpr const char* kAttemptPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>attempt</title></head><body style="margin:0">
<a id="link" target="_top" style="display:block;width:100vw;height:100vh">take over</a>
<script>
const params = new URLSearchParams(location.search);
const n = params.get('n');
const when = params.get('when');
const report = (what) => fetch('/' + what + '-' + n, { method: 'POST', keepalive: true });
const html = '<title>taken</title><p>taken</p>';
function targetUrl() {
  switch (params.get('target')) {
    case 'about_blank': return 'about:blank';
    case 'about_fragment': return 'about:blank#x';
    case 'about_srcdoc': return 'about:srcdoc';
    case 'data': return 'data:text/html,' + encodeURIComponent(html);
    case 'blob': return URL.createObjectURL(new Blob([html], { type: 'text/html' }));
    case 'javascript': return 'javascript:' + JSON.stringify(html);
    case 'refused_port': return params.get('refused') + '/refused-' + n;
    case 'other_origin': return params.get('other') + '/other-' + n;
  }
  return 'about:blank#unknown';
}
function attempt(url) {
  try {
    if (when === 'opener') opener.top.location.href = url;
    else if (when === 'opener-script') opener.eval('top.location.href = ' + JSON.stringify(url));
    else top.location.href = url;
  } catch (e) {}
  setTimeout(() => report('tried'), 0);
}
const url = targetUrl();
if (when === 'now' || when === 'opener' || when === 'opener-script') {
  window.addEventListener('load', () => attempt(url));
} else if (when !== 'idle') {
  const link = document.getElementById('link');
  if (when === 'link') link.href = url;
  document.addEventListener('click', (event) => {
    report('clicked');
    if (when === 'link') {
      setTimeout(() => report('tried'), 0);
      return;
    }
    event.preventDefault();
    if (when === 'click') attempt(url);
    else setTimeout(() => attempt(url), 1500);
  });
  window.addEventListener('load', () => report('ready'));
}
</script></body></html>)HTML";

// Frames the attempt page of the origin `nested` with the same query,
// filling the page, so that a click on the tab lands in the nested page.
constexpr const char* kNestPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>nest</title></head><body style="margin:0"><script>
const nested = document.createElement('iframe');
nested.style.cssText = 'display:block;border:0;width:100vw;height:100vh';
nested.src = new URLSearchParams(location.search).get('nested') + '/attempt' + location.search;
document.body.appendChild(nested);
</script></body></html>)HTML";

// Opens a popup with window features when clicked, and sends it wherever
// a message {go: url} says.
constexpr const char* kOpenerPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>opener</title></head><body style="margin:0">
<button id="open" style="display:block;width:100vw;height:100vh">open</button><script>
let popup = null;
document.getElementById('open').addEventListener('click', () => {
  popup = window.open('/attempt?n=0&when=idle', 'helper', 'width=400,height=300');
  fetch('/opened', { method: 'POST', keepalive: true });
});
window.addEventListener('message', (event) => {
  if (popup && event.data && typeof event.data.go === 'string') popup.location.href = event.data.go;
});
window.addEventListener('load', () => fetch('/opener-ready', { method: 'POST', keepalive: true }));
</script></body></html>)HTML";

constexpr const char* kTargets[] = {"about_blank", "about_fragment", "about_srcdoc", "data",
                                    "blob",        "javascript",     "refused_port", "other_origin"};

// Notes every load event of the view's main frame.
class MainFrameLoads {
 public:
  explicit MainFrameLoads(WebKitWebView* view)
      : view_(view),
        changed_(connect_signal(
            view, "load-changed",
            +[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
              const char* uri = webkit_web_view_get_uri(v);
              static_cast<MainFrameLoads*>(self)->events_.push_back({event, uri ? uri : "(none)"});
            },
            this)) {}
  MainFrameLoads(const MainFrameLoads&) = delete;
  MainFrameLoads& operator=(const MainFrameLoads&) = delete;

  void clear() { events_.clear(); }
  bool any() const { return !events_.empty(); }
  bool has(WebKitLoadEvent event, std::string_view uri = {}) const {
    return std::any_of(events_.begin(), events_.end(),
                       [&](const auto& e) { return e.first == event && (uri.empty() || e.second == uri); });
  }
  std::string describe() const {
    std::string text;
    for (const auto& [event, uri] : events_) text += std::to_string(static_cast<int>(event)) + " " + uri + "; ";
    return text;
  }

 private:
  WebKitWebView* view_;
  std::vector<std::pair<WebKitLoadEvent, std::string>> events_;
  SignalConnection changed_;
};

// The servers of one test: the launcher's server with the tab pages, a
// server of another origin for the nested pages, and one whose pages no
// attempt may ever reach. Nothing listens on the refused port.
struct Servers {
  Servers() {
    tab.http.page("/attempt", kAttemptPage);
    tab.http.page("/nest", kNestPage);
    tab.http.page("/opener", kOpenerPage);
    tab.http.page("/kept", "<!DOCTYPE html><title>kept</title>");
    nested.page("/attempt", kAttemptPage);
  }
  // The query of attempt `n`.
  std::string query(int n, const std::string& target, const std::string& when) const {
    return "?n=" + std::to_string(n) + "&target=" + target + "&when=" + when + "&refused=" + kRefused +
           "&other=" + other.origin() + "&nested=" + nested.origin();
  }

  static constexpr const char* kRefused = "http://127.0.0.43:8001";
  page::Server tab{"127.0.0.41"};
  LoopbackServer nested{"127.0.0.42"};
  LoopbackServer other{"127.0.0.44"};
};

// One launcher life with the workspace open, a second tab shown, and a
// mark in the launcher document that a new document would not have.
class LockedLife {
 public:
  explicit LockedLife(Servers& servers) : servers_(servers) {
    home_.store_address(servers.tab.http.address());
    life_ = std::make_unique<page::Life>(home_);
  }

  bool open() {
    if (!life_->wait_workspace()) return false;
    life_->click_new_tab();
    if (!life_->wait_for("document.querySelectorAll('iframe.app-iframe').length === 2")) return false;
    tabs_ = life_->tab_ids();
    life_->eval("window.__life = 'first';");
    loads_ = std::make_unique<MainFrameLoads>(life_->launcher().web_view());
    return true;
  }

  page::Life& life() { return *life_; }
  MainFrameLoads& loads() { return *loads_; }
  std::string shown_tab() const { return tabs_.back(); }
  void show_in_tab(const std::string& url) {
    life_->eval("document.getElementById(" + page::js("iframe-" + shown_tab()) + ").src = " + page::js(url) + ";");
  }

  // After an attempt has been handed to the engine: whatever it started
  // would show as a load of the main frame. The engine asks about
  // navigations, and starts those that it is let start, in the order in
  // which they begin: once a load of the first tab's frame that began
  // after the attempt has ended, a load of the main frame has begun if it
  // ever will, and one that began is given the time to end. Then the
  // launcher document must be the one of before, with its tabs and a bridge
  // that answers.
  void expect_kept(const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(life_->eval("const frame = document.getElementById(" + page::js("iframe-" + tabs_.front()) +
                          "); const loaded = new Promise((r) => frame.addEventListener('load', r, { once: true }));"
                          "frame.src = " +
                          page::js(servers_.tab.base() + "/kept") + "; await loaded; return window.__life;"),
              "first");
    if (loads_->any()) {
      ASSERT_TRUE(run_until([&] { return loads_->has(WEBKIT_LOAD_FINISHED); }));
    }
    ASSERT_FALSE(loads_->has(WEBKIT_LOAD_COMMITTED)) << loads_->describe();
    WebKitWebView* view = life_->launcher().web_view();
    ASSERT_STREQ(webkit_web_view_get_uri(view), "morv://localhost/index.html");
    ASSERT_EQ(life_->eval("return [location.href, window.__life, typeof __SHELL__.core.invoke];"),
              Json::array({"morv://localhost/index.html", "first", "function"}));
    ASSERT_EQ(life_->tab_ids(), tabs_);
    ASSERT_EQ(life_->eval("return await __SHELL__.core.invoke('get_server_ip');"), servers_.tab.http.address());
    loads_->clear();
  }

 private:
  Servers& servers_;
  TestHome home_;
  std::unique_ptr<page::Life> life_;
  std::vector<std::string> tabs_;
  std::unique_ptr<MainFrameLoads> loads_;
};

struct Row {
  bool nested;       // the attempt comes from a page framed inside the tab page
  const char* when;  // see kAttemptPage
};

void PrintTo(const Row& row, std::ostream* out) { *out << (row.nested ? "nested " : "tab ") << row.when; }

class TopFrameLock : public testing::TestWithParam<Row> {};

// Every target in turn, each from a new document in the same tab frame.
// The rows without a click run in a life in which nothing was clicked.
TEST_P(TopFrameLock, KeepsTheLauncherPage) {
  const Row row = GetParam();
  const std::string when = row.when;
  Servers servers;
  LockedLife locked(servers);
  ASSERT_TRUE(locked.open());
  LoopbackServer& attempting = row.nested ? servers.nested : servers.tab.http;

  int n = 0;
  for (const char* target : kTargets) {
    ++n;
    const std::string query = servers.query(n, target, when);
    locked.show_in_tab(servers.tab.base() + (row.nested ? "/nest" : "/attempt") + query);
    const std::string number = std::to_string(n);
    if (when != "now") {
      ASSERT_TRUE(attempting.wait_for_request("/ready-" + number)) << target;
      locked.life().real_click("#iframe-" + locked.shown_tab());
      ASSERT_TRUE(attempting.wait_for_request("/clicked-" + number)) << target << ": the click did not reach the page";
    }
    ASSERT_TRUE(attempting.wait_for_request("/tried-" + number)) << target;
    locked.expect_kept(target);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(servers.other.requests().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Attempts, TopFrameLock,
                         testing::Values(Row{false, "now"}, Row{false, "click"}, Row{false, "late"}, Row{false, "link"},
                                         Row{true, "now"}, Row{true, "click"}, Row{true, "late"}, Row{true, "link"}),
                         [](const testing::TestParamInfo<Row>& param) {
                           return std::string(param.param.nested ? "nested_" : "tab_") + param.param.when;
                         });

// A popup that a tab page opened (window.open with window features, on a
// click) reaches the launcher page as its opener's top window.
TEST(TopFrameLockPopup, OpenerTopKeepsTheLauncherPage) {
  Servers servers;
  LockedLife locked(servers);
  ASSERT_TRUE(locked.open());
  LoopbackServer& tab_server = servers.tab.http;
  locked.show_in_tab(servers.tab.base() + "/opener");
  ASSERT_TRUE(tab_server.wait_for_request("/opener-ready"));
  locked.life().real_click("#iframe-" + locked.shown_tab());
  ASSERT_TRUE(tab_server.wait_for_request("/opened"));
  ASSERT_TRUE(tab_server.wait_for_request("/attempt")) << "no popup";
  locked.loads().clear();

  int n = 0;
  for (const char* how : {"opener", "opener-script"}) {
    for (const char* target : kTargets) {
      ++n;
      const std::string go = servers.tab.base() + "/attempt" + servers.query(n, target, how);
      locked.life().eval(page::frame_window(locked.shown_tab()) + ".postMessage(" + page::js({{"go", go}}) + ", '*');");
      ASSERT_TRUE(tab_server.wait_for_request("/tried-" + std::to_string(n))) << how << " " << target;
      locked.expect_kept(std::string(how) + " " + target);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_EQ(servers.other.requests().size(), 0u);
}

// A token that the engine does not know would silently take a permission
// away from the pages.
TEST(TopFrameLockSandbox, EngineKnowsEveryPermissionOfTheTabFrames) {
  Servers servers;
  LockedLife locked(servers);
  ASSERT_TRUE(locked.open());
  EXPECT_EQ(locked.life().eval(R"JS(
    const sandbox = document.getElementById('iframe-tab-1').sandbox;
    return [sandbox.length > 0, [...sandbox].filter((token) => !sandbox.supports(token))];
  )JS"),
            Json::array({true, Json::array()}));
}

// Behind the sandbox: the launcher page's own navigations. A top-frame
// load that fails leaves the launcher document in place, with no error
// page; a document of another origin that commits all the same is
// replaced by the launcher page, which comes back with the saved tabs.
TEST(TopFrameLockBehindTheSandbox, FailedLoadsKeepTheDocumentAndOthersBringTheLauncherBack) {
  Servers servers;
  LockedLife locked(servers);
  ASSERT_TRUE(locked.open());
  page::Life& life = locked.life();

  for (const std::string& url : {std::string(Servers::kRefused) + "/refused", servers.other.origin() + "/other"}) {
    life.eval("location.href = " + page::js(url) + ";");
    ASSERT_TRUE(run_until([&] { return locked.loads().has(WEBKIT_LOAD_FINISHED); })) << url;
    locked.expect_kept(url);
    if (HasFatalFailure()) return;
  }

  // Later than the engine counts a script's work as the user's action:
  // the shell's own scripts run as one.
  life.eval("setTimeout(() => { location.href = 'about:blank'; }, 1100);");
  ASSERT_TRUE(run_until([&] { return locked.loads().has(WEBKIT_LOAD_COMMITTED, "about:blank"); }));
  // A new launcher document, once committed, answers scripts.
  ASSERT_TRUE(run_until([&] { return locked.loads().has(WEBKIT_LOAD_COMMITTED, "morv://localhost/index.html"); }))
      << locked.loads().describe();
  ASSERT_TRUE(life.wait_for("document.querySelectorAll('iframe.app-iframe').length === 2"));
  EXPECT_EQ(life.eval("return [window.__life === undefined, typeof __SHELL__.core.invoke];"),
            Json::array({true, "function"}));
  EXPECT_EQ(life.eval("return await __SHELL__.core.invoke('get_server_ip');"), servers.tab.http.address());
}

}  // namespace
}  // namespace morv::e2e

// The pages' notifications on the desktop: a stand-in notification service
// on a private session bus records what the launcher sends and clicks as
// the user would. The server is on the test network, as the user's own
// server is on theirs.

#include <algorithm>
#include <memory>
#include <string>

#include "notification_rules.h"
#include "notification_service.h"
#include "page_fixture.h"
#include "popup_windows.h"

namespace morv::e2e::page {
namespace {

constexpr const char* kServer = "192.0.2.2";
constexpr const char* kOtherSite = "192.0.2.3";

// A page that makes notifications when the test asks by a message, frames
// a page on request, and tells its server when one of its notifications was
// clicked. It does the same wherever it is framed.
// It also runs what the test hands it (`run`, the body of an async
// function) and tells its server the result as JSON (/said), and opens a
// popup window on a click anywhere.
constexpr const char* kNotifyingPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>notes</title></head>
<body style="margin:0"><div style="height:100vh" onclick="window.open('/popup', 'popup', 'width=400,height=300')"></div><script>
const made = {};
window.addEventListener('message', async (event) => {
  const c = event.data;
  if (!c || typeof c !== 'object') return;
  if (c.run) {
    let result;
    try {
      result = await new Function('return (async () => {' + c.run + '})();')();
    } catch (e) {
      result = 'threw ' + e;
    }
    fetch('/said?' + encodeURIComponent(JSON.stringify(result === undefined ? null : result)));
  }
  if (c.nest) {
    const frame = document.createElement('iframe');
    frame.src = c.nest;
    document.body.appendChild(frame);
  }
  if (c.notify) {
    const n = c.notify;
    const count = n.count || 1;
    for (let i = 0; i < count; i++) {
      const title = (n.repeat ? n.title.repeat(n.repeat) : n.title) + (n.count ? ' ' + i : '');
      const body = n.repeat ? (n.body || '').repeat(n.repeat) : (n.body || '');
      if (Notification.permission === 'default') await Notification.requestPermission();
      try {
        const made1 = new Notification(title, { body, tag: n.tag || '' });
        made1.onclick = () => fetch('/clicked?' + encodeURIComponent(n.title));
        made1.onerror = () => fetch('/failed?' + encodeURIComponent(n.title));
        made[n.tag || title] = made1;
      } catch (e) {
        fetch('/threw?' + encodeURIComponent(String(e)));
      }
    }
    fetch('/made?' + encodeURIComponent(n.title) + '&' + Notification.permission);
  }
  if (c.close && made[c.close]) made[c.close].close();
});
window.addEventListener('load', () => fetch('/ready?' + encodeURIComponent(location.href) + '&' + Notification.permission));
</script></body></html>)HTML";

// What became of a notification of the engine's own class, as a page sees it.
constexpr const char* kOutcome = R"JS(
const outcome = (n) => new Promise((done) => {
  n.onerror = () => done('error');
  n.onshow = () => done('shown');
  setTimeout(() => done('neither'), 3000);
});
)JS";

constexpr const char* kWorker = R"JS(onmessage = () => {
  let made;
  try { made = new Notification('From a worker'); } catch (e) { postMessage('threw'); return; }
  made.onerror = () => postMessage('error');
  made.onshow = () => postMessage('shown');
};)JS";

// Notifies as soon as it is active, and tells its server how it went.
constexpr const char* kServiceWorker = R"JS(self.addEventListener('activate', (event) => {
  event.waitUntil(self.registration.showNotification('From a service worker')
    .then(() => 'shown', () => 'rejected')
    .then((result) => fetch('/worker-said?' + JSON.stringify(result))));
});)JS";

class Notifications : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ready());
    home_.store_address(stored_address_);
    server_.page("/", kNotifyingPage);
    server_.page("/second", kNotifyingPage);
    other_.page("/", kNotifyingPage);
    server_.page("/popup", "<!DOCTYPE html><title>popup</title>popup");
    for (auto* server : {&server_, &other_}) {
      for (const char* path : {"/ready", "/made", "/clicked", "/threw", "/failed", "/said", "/worker-said"})
        server->file(path, "text/plain", "");
    }
    launcher_ = std::make_unique<Launcher>(home_);
    launcher_->wait_loaded();
    ASSERT_TRUE(launcher_->wait_for("document.querySelectorAll('.app-iframe').length === 1"));
    ASSERT_TRUE(server_.wait_for_request("/ready"));
  }

  // Posts `command` to the window `target` (a JavaScript expression).
  void post(const std::string& target, const Json& command) {
    launcher_->eval(target + ".postMessage(" + js(command) + ", '*');");
  }

  Json active_tab() { return launcher_->eval("return document.querySelector('.tab.active').id;"); }

  // Runs `code` (the body of an async function) in the page of the window
  // `target` and gives back what it returned.
  Json run(const std::string& target, const std::string& code) {
    const std::size_t before = server_.count_requests("/said");
    post(target, {{"run", code}});
    if (!run_until([&] { return server_.count_requests("/said") > before; })) return "no answer";
    return said(server_, "/said?");
  }

  // The JSON of the latest request for `prefix` on `server`.
  static Json said(const LoopbackServer& server, const std::string& prefix) {
    const auto& requests = server.requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
      if (!it->path.starts_with(prefix)) continue;
      GCharPtr text(g_uri_unescape_string(it->path.substr(prefix.size()).c_str(), nullptr));
      return Json::parse(text ? text.get() : "", nullptr, false);
    }
    return nullptr;
  }

  // Opens a second tab on the server's page and waits until it has loaded.
  void open_second_tab() {
    const std::size_t ready = server_.count_requests("/ready");
    launcher_->eval("openTab('second', " + js(server_.origin() + "/second") + ", true, false);");
    ASSERT_TRUE(run_until([&] { return server_.count_requests("/ready") == ready + 1; }));
  }

  std::vector<std::string> summaries() {
    std::vector<std::string> shown;
    for (const auto& notification : service_.notified()) shown.push_back(notification.summary);
    return shown;
  }

  bool iconified() {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(launcher_->window()));
    return window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED);
  }

  // The address as the user typed it.
  std::string stored_address_ = kServer;
  NotificationService service_;
  TestHome home_;
  LoopbackServer server_{kServer};
  LoopbackServer other_{kOtherSite};
  std::unique_ptr<Launcher> launcher_;
};

TEST_F(Notifications, AClickShowsTheTabThatSentItAndClosingWithdrawsIt) {
  launcher_->eval("openTab('second', " + js(server_.origin() + "/second") + ", true, false);");
  ASSERT_TRUE(server_.wait_for_request("/ready"));
  ASSERT_TRUE(run_until([&] { return server_.count_requests("/ready") == 2; }));
  ASSERT_EQ(active_tab(), "btn-tab-2");

  // From the hidden first tab, with markup characters in its body.
  post(frame_window("tab-1"), {{"notify", {{"title", "Invoice 12 paid"}, {"body", "<b>Acme</b> & co"}, {"tag", "a"}}}});
  ASSERT_TRUE(run_until([&] { return service_.notified().size() == 1; })) << server_.requests().back().path;
  const auto first = service_.notified()[0];
  EXPECT_EQ(first.app_name, "System Morv");
  EXPECT_EQ(first.icon, "com.root.morv-app");
  EXPECT_EQ(first.desktop_entry, "com.root.morv-app");
  EXPECT_EQ(first.summary, "Invoice 12 paid");
  EXPECT_EQ(first.body, "&lt;b&gt;Acme&lt;/b&gt; &amp; co");
  ASSERT_GE(first.actions.size(), 2u);
  EXPECT_EQ(first.actions[0], "default");

  // The window is out of sight when the user clicks the notification.
  gtk_window_iconify(launcher_->window());
  ASSERT_TRUE(run_until([&] { return iconified(); }));
  service_.click(first.id);
  ASSERT_TRUE(run_until([&] { return !iconified() && gtk_window_is_active(launcher_->window()); }));
  ASSERT_TRUE(launcher_->wait_for("document.querySelector('.tab.active').id === 'btn-tab-1'"));
  // The page's own click handler ran.
  EXPECT_TRUE(server_.wait_for_request("/clicked"));

  // The page closes it: withdrawn.
  post(frame_window("tab-1"), {{"close", "a"}});
  ASSERT_TRUE(run_until([&] { return !service_.open(first.id); }));

  // Closing the tab withdraws what its page showed; the window's going, the rest.
  post(frame_window("tab-2"), {{"notify", {{"title", "From the second"}, {"tag", "b"}}}});
  post(frame_window("tab-1"), {{"notify", {{"title", "Still there"}, {"tag", "c"}}}});
  ASSERT_TRUE(run_until([&] { return service_.notified().size() == 3; }));
  const auto second =
      service_.notified()[1].summary == "From the second" ? service_.notified()[1] : service_.notified()[2];
  const auto third =
      service_.notified()[1].summary == "From the second" ? service_.notified()[2] : service_.notified()[1];
  launcher_->eval("closeTab(new Event('click'), 'tab-2');");
  ASSERT_TRUE(run_until([&] { return !service_.open(second.id); }));
  EXPECT_TRUE(service_.open(third.id));
  launcher_.reset();
  EXPECT_TRUE(run_until([&] { return !service_.open(third.id); }, 5s));
}

TEST_F(Notifications, ABurstOrHugeTextsDoNotFloodTheDesktopNorHoldUpTheWindow) {
  // Megabytes in the title and body: cut to what a bubble shows.
  post(frame_window("tab-1"), {{"notify", {{"title", "T"}, {"body", "b"}, {"repeat", 3000000}}}});
  ASSERT_TRUE(run_until([&] { return service_.notified().size() == 1; }));
  EXPECT_EQ(service_.notified()[0].summary, std::string(120, 'T') + "\u2026");
  EXPECT_EQ(service_.notified()[0].body, std::string(400, 'b') + "\u2026");

  // Hundreds in a loop: a few at once, then the latest with the number held back.
  post(frame_window("tab-1"), {{"notify", {{"title", "Burst"}, {"count", 300}}}});
  ASSERT_TRUE(server_.wait_for_request("/made"));
  // The window answers meanwhile.
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(launcher_->eval("return 1 + 1;"), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  ASSERT_TRUE(run_until([&] { return service_.notified().back().summary.find("(+") != std::string::npos; }, 10s));
  const std::size_t shown = service_.notified().size();
  EXPECT_LE(shown, 1 + NotificationRate::kBurst + 1);
  // Nothing more comes of the burst. No marker: what the rate holds back
  // would come at its next interval, and anything sent after it waits too.
  run_until([] { return false; }, NotificationRate::kInterval * 2);
  EXPECT_EQ(service_.notified().size(), shown);
  EXPECT_EQ(server_.count_requests("/failed"), 0u);
}

TEST_F(Notifications, OnlyTheServersOwnDocumentsNotifyAndNestedOnesLeadToTheirTab) {
  // The server's page frames another site, which frames a page of the server.
  post(frame_window("tab-1"), {{"nest", other_.origin() + "/"}});
  ASSERT_TRUE(other_.wait_for_request("/ready"));
  post(nested_window("tab-1"), {{"nest", server_.origin() + "/second"}});
  ASSERT_TRUE(run_until([&] { return server_.count_requests("/ready") == 2; }));
  launcher_->eval("openTab('other', " + js(server_.origin() + "/") + ", true, false);");
  ASSERT_TRUE(run_until([&] { return server_.count_requests("/ready") == 3; }));

  // The other site keeps the engine's own, which refuses it.
  post(nested_window("tab-1"), {{"notify", {{"title", "From the other site"}}}});
  ASSERT_TRUE(other_.wait_for_request("/made"));
  const auto& made = other_.requests();
  const auto said = std::find_if(made.begin(), made.end(), [](const auto& r) { return r.path.starts_with("/made"); });
  EXPECT_NE(said->path.substr(said->path.find('&') + 1), "granted");
  // The server's page inside it reaches the tab's page above the other site
  // and finds the refused class there.
  EXPECT_EQ(
      run(nested_window("tab-1") + ".frames[0]",
          std::string(kOutcome) + "return await outcome(new (parent.parent.Notification)('Through the frames'));"),
      "error");
  // The server's page inside it is the server's: shown, and it leads to its tab.
  post(nested_window("tab-1") + ".frames[0]", {{"notify", {{"title", "Nested in the first tab"}}}});
  ASSERT_TRUE(run_until([&] { return service_.notified().size() == 1; }));
  EXPECT_EQ(service_.notified()[0].summary, "Nested in the first tab");
  ASSERT_EQ(active_tab(), "btn-tab-2");
  service_.click(service_.notified()[0].id);
  ASSERT_TRUE(launcher_->wait_for("document.querySelector('.tab.active').id === 'btn-tab-1'"));
  EXPECT_TRUE(server_.wait_for_request("/clicked"));
  // The refused ones were made before the shown one, which came the same
  // way: they never reached the desktop.
  EXPECT_EQ(service_.notified().size(), 1u);

  // The tab's page leaves: what its documents showed goes.
  launcher_->eval("document.getElementById('iframe-tab-1').src = " + js(server_.origin() + "/second?left") + ";");
  EXPECT_TRUE(run_until([&] { return !service_.open(service_.notified()[0].id); }));
}

// The server's address typed in a form that the engine writes otherwise:
// 192.0.2.2 as one number. Its pages' origin is "http://192.0.2.2:8000" all
// the same, and they are the server's.
class NotificationsAtARewrittenAddress : public Notifications {
 protected:
  NotificationsAtARewrittenAddress() { stored_address_ = "3221225986"; }
};

TEST_F(NotificationsAtARewrittenAddress, TheServersPagesNotifyAsAtItsUsualAddress) {
  // The engine shows the address as usual, and the page has the shell's class.
  const auto& requests = server_.requests();
  const auto ready =
      std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.path.starts_with("/ready?"); });
  ASSERT_NE(ready, requests.end());
  EXPECT_EQ(ready->path, "/ready?http%3A%2F%2F192.0.2.2%3A8000%2F&granted");
  post(frame_window("tab-1"), {{"notify", {{"title", "Backup done"}}}});
  ASSERT_TRUE(run_until([&] { return service_.notified().size() == 1; })) << server_.requests().back().path;
  EXPECT_EQ(service_.notified()[0].summary, "Backup done");
}

TEST_F(Notifications, NoOtherDocumentWorkerOrPopupReachesTheDesktopNorNamesAnotherTab) {
  server_.file("/worker.js", "text/javascript", kWorker);
  server_.file("/service-worker.js", "text/javascript", kServiceWorker);
  open_second_tab();
  const std::string first = frame_window("tab-1");
  const std::string second = frame_window("tab-2");
  // The page's own names find the shell's class; the window's property is
  // the engine's, whose permission the server's origin does not hold.
  EXPECT_EQ(run(first,
                "return [Notification.permission, window.Notification === Notification, "
                "window.Notification.permission === 'granted'];"),
            Json({"granted", false, false}));
  EXPECT_EQ(run(second, "window.kept = new Notification('Kept by the second'); return 1;"), 1);
  ASSERT_TRUE(run_until([&] { return service_.notified().size() == 1; }));

  struct Case {
    const char* what;
    std::string code;
    Json expected;
  };
  const Case cases[] = {
      {"a sibling tab's class", "return await outcome(new (parent.frames[1].Notification)('Sibling class'));", "error"},
      {"a sibling's notification's class",
       "const C = parent.frames[1].kept.constructor; new C('Sibling instance'); "
       "return C === parent.frames[1].EventTarget;",
       true},
      {"a frame of about:blank",
       "const f = document.body.appendChild(document.createElement('iframe')); "
       "return await outcome(new f.contentWindow.Notification('Blank frame'));",
       "error"},
      {"a worker",
       "const w = new Worker('/worker.js'); "
       "return await new Promise((done) => { w.onmessage = (e) => done(e.data); w.postMessage(1); });",
       "error"},
      {"a service worker's registration, from the page",
       "const registration = await navigator.serviceWorker.register('/service-worker.js'); "
       "await navigator.serviceWorker.ready; "
       "return await registration.showNotification('From the registration').then(() => 'shown', () => 'rejected');",
       "rejected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(first, kOutcome + c.code), c.expected);
  }
  // The service worker itself.
  ASSERT_TRUE(server_.wait_for_request("/worker-said"));
  EXPECT_EQ(said(server_, "/worker-said?"), "rejected");

  // A popup of the server's page, opened by a real click in the first tab.
  launcher_->eval("switchTab('tab-1');");
  launcher_->click(400, 400);
  PopupWindows& popups = launcher_->main_window().popups();
  ASSERT_TRUE(run_until([&] { return popups.shown().size() == 1; }));
  WebKitWebView* popup = popups.shown()[0].view;
  ASSERT_TRUE(run_until([&] { return !webkit_web_view_is_loading(popup) && webkit_web_view_get_uri(popup); }));
  EXPECT_EQ(eval_in(popup, std::string(kOutcome) + "return [Notification.permission === 'granted', "
                                                   "await outcome(new Notification('From a popup')), "
                                                   "await outcome(new opener.Notification('Through the opener'))];"),
            Json({false, "error", "error"}));

  // The first tab's own one comes after all of them: nothing else came.
  post(first, {{"notify", {{"title", "The first tab's own"}}}});
  ASSERT_TRUE(run_until([&] { return service_.notified().size() >= 2; }));
  EXPECT_EQ(summaries(), std::vector<std::string>({"Kept by the second", "The first tab's own"}));
}

TEST_F(Notifications, OneTabsFloodHoldsBackNoOtherTabsNotification) {
  open_second_tab();
  constexpr int kFlood = 40;
  post(frame_window("tab-1"), {{"run", "for (let i = 0; i < " + std::to_string(kFlood) +
                                           "; i++) { new Notification('Flood ' + i); "
                                           "await new Promise((r) => setTimeout(r, 150)); } return 'done';"}});
  // Once the flood has used its burst, the other tab notifies once.
  ASSERT_TRUE(run_until([&] { return service_.notified().size() == NotificationRate::kBurst; }));
  post(frame_window("tab-2"), {{"notify", {{"title", "Only one"}}}});
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_until([&] {
    const auto shown = summaries();
    return std::find(shown.begin(), shown.end(), "Only one") != shown.end();
  })) << testing::PrintToString(summaries());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, NotificationRate::kInterval);

  // The flood's bubbles count its own notifications, all of them, and no other.
  auto flood_count = [&] {
    std::size_t count = 0;
    for (const std::string& summary : summaries()) {
      if (!summary.starts_with("Flood ")) continue;
      const auto plus = summary.find(" (+");
      count += 1 + (plus == std::string::npos ? 0 : std::stoul(summary.substr(plus + 3)));
    }
    return count;
  };
  EXPECT_TRUE(run_until([&] { return flood_count() == kFlood; }, 30s)) << testing::PrintToString(summaries());
  // No marker: a bubble that counted too many would come at the rate's next interval.
  run_until([] { return false; }, NotificationRate::kInterval);
  EXPECT_EQ(flood_count(), static_cast<std::size_t>(kFlood)) << testing::PrintToString(summaries());
}

// What the window manager and the X server hold of the window's urgency:
// whether openbox shows it as demanding attention, and whether its own
// WM_HINTS carry the urgency bit.
struct Urgency {
  bool demands_attention = false;
  bool hint = false;
  bool operator==(const Urgency&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Urgency& u) {
  return out << "{demands attention " << u.demands_attention << ", urgency hint " << u.hint << "}";
}

std::string xid_of(GtkWidget* widget) { return std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(widget))); }

Urgency urgency_of(GtkWindow* window) {
  const std::string xid = xid_of(GTK_WIDGET(window));
  const std::string state = run_command({"xprop", "-id", xid, "_NET_WM_STATE"}).out;
  // "-f WM_HINTS 32x ' $8'" prints the flags word, where 256 is the urgency bit.
  const std::string hints = run_command({"xprop", "-id", xid, "-f", "WM_HINTS", "32x", " $0", "WM_HINTS"}).out;
  const auto flags = hints.find("0x");
  const unsigned long bits = flags == std::string::npos ? 0 : std::stoul(hints.substr(flags), nullptr, 16);
  return {state.find("_NET_WM_STATE_DEMANDS_ATTENTION") != std::string::npos, (bits & 256) != 0};
}

void activate(GtkWidget* widget) {
  ASSERT_EQ(run_command({"xdotool", "windowactivate", "--sync", xid_of(widget)}).status, 0);
}

TEST_F(Notifications, TheWindowAsksForAttentionWhileInTheBackgroundUntilItIsActive) {
  serve_attachments(server_);
  open_second_tab();
  // Another program's window in front.
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(other), "another program");
  gtk_window_set_default_size(GTK_WINDOW(other), 300, 200);
  gtk_widget_show_all(other);
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(other); }));
  auto behind = [&] {
    activate(other);
    ASSERT_TRUE(run_until(
        [&] { return gtk_window_is_active(GTK_WINDOW(other)) && !gtk_window_is_active(launcher_->window()); }));
  };
  auto in_front = [&] {
    activate(GTK_WIDGET(launcher_->window()));
    ASSERT_TRUE(run_until([&] { return gtk_window_is_active(launcher_->window()); }));
  };
  const Urgency none{false, false}, asking{true, true};
  behind();
  EXPECT_EQ(urgency_of(launcher_->window()), none);

  // A page's notifications: a flood asks once, and it holds until the window is active.
  post(frame_window("tab-1"), {{"notify", {{"title", "While away"}, {"count", 30}}}});
  ASSERT_TRUE(run_until([&] { return service_.notified().size() >= NotificationRate::kBurst; }));
  EXPECT_TRUE(run_until([&] { return urgency_of(launcher_->window()) == asking; })) << urgency_of(launcher_->window());
  in_front();
  EXPECT_TRUE(run_until([&] { return urgency_of(launcher_->window()) == none; })) << urgency_of(launcher_->window());

  // A download that ends in the background.
  behind();
  const std::size_t before = service_.notified().size();
  post(frame_window("tab-1"), {{"run",
                                "const f = document.createElement('iframe'); f.style.display = 'none'; "
                                "f.src = '/get?report.txt'; document.body.appendChild(f); return 1;"}});
  ASSERT_TRUE(run_until([&] {
    const auto shown = summaries();
    return std::find(shown.begin() + static_cast<std::ptrdiff_t>(before), shown.end(), "Downloaded") != shown.end();
  })) << testing::PrintToString(summaries());
  EXPECT_TRUE(run_until([&] { return urgency_of(launcher_->window()) == asking; })) << urgency_of(launcher_->window());
  in_front();
  EXPECT_TRUE(run_until([&] { return urgency_of(launcher_->window()) == none; })) << urgency_of(launcher_->window());

  // In front, a notification asks for nothing (from the other tab, which
  // the first one's flood does not hold back).
  post(frame_window("tab-2"), {{"notify", {{"title", "In front"}}}});
  ASSERT_TRUE(run_until(
      [&] {
        const auto shown = summaries();
        return std::find(shown.begin(), shown.end(), "In front") != shown.end();
      },
      10s));
  EXPECT_EQ(urgency_of(launcher_->window()), none);

  // Nor while one of the launcher's own popups is active.
  launcher_->click(400, 400);
  PopupWindows& popups = launcher_->main_window().popups();
  ASSERT_TRUE(run_until([&] { return popups.shown().size() == 1; }));
  GtkWindow* popup = popups.shown()[0].window;
  activate(GTK_WIDGET(popup));
  ASSERT_TRUE(run_until([&] { return gtk_window_is_active(popup); }));
  post(frame_window("tab-2"), {{"notify", {{"title", "In a popup"}}}});
  ASSERT_TRUE(run_until(
      [&] {
        const auto shown = summaries();
        return std::find(shown.begin(), shown.end(), "In a popup") != shown.end();
      },
      10s));
  EXPECT_EQ(urgency_of(launcher_->window()), none);
  gtk_widget_destroy(other);
}

}  // namespace
}  // namespace morv::e2e::page

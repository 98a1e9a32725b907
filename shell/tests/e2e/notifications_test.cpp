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

namespace morv::e2e::page {
namespace {

constexpr const char* kServer = "192.0.2.2";
constexpr const char* kOtherSite = "192.0.2.3";

// A page that makes notifications when the test asks by a message, frames
// a page on request, and tells its server when one of its notifications was
// clicked. It does the same wherever it is framed.
constexpr const char* kNotifyingPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>notes</title></head><body><script>
const made = {};
window.__results = [];
window.addEventListener('message', async (event) => {
  const c = event.data;
  if (!c || typeof c !== 'object') return;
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

class Notifications : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ready());
    home_.store_address(kServer);
    server_.page("/", kNotifyingPage);
    server_.page("/second", kNotifyingPage);
    other_.page("/", kNotifyingPage);
    for (auto* server : {&server_, &other_}) {
      for (const char* path : {"/ready", "/made", "/clicked", "/threw", "/failed"})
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

  bool iconified() {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(launcher_->window()));
    return window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED);
  }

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
  // Nothing more comes of the burst.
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
  // The server's page inside it is the server's: shown, and it leads to its tab.
  post(nested_window("tab-1") + ".frames[0]", {{"notify", {{"title", "Nested in the first tab"}}}});
  ASSERT_TRUE(run_until([&] { return service_.notified().size() == 1; }));
  EXPECT_EQ(service_.notified()[0].summary, "Nested in the first tab");
  ASSERT_EQ(active_tab(), "btn-tab-2");
  service_.click(service_.notified()[0].id);
  ASSERT_TRUE(launcher_->wait_for("document.querySelector('.tab.active').id === 'btn-tab-1'"));
  EXPECT_TRUE(server_.wait_for_request("/clicked"));
  // Bounded, after the refused one was made: it never reached the desktop.
  run_until([] { return false; }, 1s);
  EXPECT_EQ(service_.notified().size(), 1u);

  // The tab's page leaves: what its documents showed goes.
  launcher_->eval("document.getElementById('iframe-tab-1').src = " + js(server_.origin() + "/second?left") + ";");
  EXPECT_TRUE(run_until([&] { return !service_.open(service_.notified()[0].id); }));
}

}  // namespace
}  // namespace morv::e2e::page

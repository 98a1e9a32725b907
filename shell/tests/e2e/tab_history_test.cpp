// Reload, back and forward act on the shown tab's own page and history:
// the pages move by links the user clicks, the server's log tells which
// tab loaded what, and the saved tab list never changes by itself.

#include "page_fixture.h"

namespace morv::e2e::page {
namespace {

constexpr const char* kServer = "127.0.0.55";

// A page whose upper half is a link to `next`, with no UPDATE_TITLE.
std::string link_page(const std::string& next) {
  return "<!DOCTYPE html><html><head><meta charset='utf-8'><title>page</title></head><body style='margin:0'>"
         "<a href='" +
         next + "' style='display:block;height:300px'>next</a></body></html>";
}

class TabHistory : public testing::Test {
 protected:
  void SetUp() override {
    home_.store_address(kServer);
    server_.page("/", link_page("/a"));
    server_.page("/a", link_page("/b"));
    server_.page("/b", link_page("/c"));
    server_.page("/c", "<!DOCTYPE html><title>c</title>");
    life_ = std::make_unique<Life>(home_);
    navigations_ = std::make_unique<NavigationLog>(life_->launcher().web_view());
    ASSERT_TRUE(life_->wait_workspace());
    ASSERT_TRUE(at("tab-1", 0, server_.origin() + "/"));
  }

  // The shell's web-process module reports addresses and reloads tabs; the
  // web processes it runs in must log no GLib warning or critical.
  void TearDown() override { EXPECT_EQ(glib_complaints(stderr_.stop()), std::vector<std::string>{}); }

  // Waits until the tab's own history stands at entry `index` with `url`.
  bool at(const std::string& tab, int index, const std::string& url) {
    return life_->wait_for("tabHistories[" + js(tab) + "] && tabHistories[" + js(tab) +
                           "].at === " + std::to_string(index) + " && tabHistories[" + js(tab) + "].entries[" +
                           std::to_string(index) + "] === " + js(url));
  }
  // A real click on the link of the shown tab's page.
  void follow_link() { life_->launcher().click(300, 32 + 150); }
  // The requests since `from`, as "METHOD path".
  std::vector<std::string> requests_since(std::size_t from) {
    std::vector<std::string> list;
    for (std::size_t i = from; i < server_.requests().size(); ++i) {
      list.push_back(server_.requests()[i].method + " " + server_.requests()[i].path);
    }
    return list;
  }
  std::string url(const std::string& path) { return server_.origin() + path; }

  StderrCapture stderr_;
  TestHome home_;
  LoopbackServer server_{kServer};
  std::unique_ptr<Life> life_;
  std::unique_ptr<NavigationLog> navigations_;
};

TEST_F(TabHistory, KeysMoveOnlyTheShownTabThroughItsOwnPages) {
  Launcher& launcher = life_->launcher();
  life_->click_new_tab();
  ASSERT_TRUE(at("tab-2", 0, url("/")));
  follow_link();
  ASSERT_TRUE(at("tab-2", 1, url("/a")));
  follow_link();
  ASSERT_TRUE(at("tab-2", 2, url("/b")));
  // Tab 1 moves last, so the frames' joint history would step it back first.
  life_->click_tab("tab-1");
  follow_link();
  ASSERT_TRUE(at("tab-1", 1, url("/a")));
  const Json saved = life_->saved();
  life_->click_tab("tab-2");

  std::size_t mark = server_.requests().size();
  launcher.keys({"alt+Left"});
  ASSERT_TRUE(at("tab-2", 1, url("/a")));
  EXPECT_EQ(requests_since(mark), std::vector<std::string>{"GET /a"});
  launcher.keys({"alt+Left"});
  ASSERT_TRUE(at("tab-2", 0, url("/")));
  // At the start of its history the tab stays put; the reload after it
  // shows that the key came and went.
  mark = server_.requests().size();
  std::size_t asked = navigations_->size();
  launcher.keys({"alt+Left", "F5"});
  ASSERT_TRUE(navigations_->wait_for("reload " + url("/"), asked));
  EXPECT_EQ(navigations_->since(asked), std::vector<std::string>{"reload " + url("/")});
  ASSERT_TRUE(run_until([&] { return server_.requests().size() > mark; }));
  EXPECT_EQ(requests_since(mark), std::vector<std::string>{"GET /"});

  mark = server_.requests().size();
  launcher.keys({"alt+Right"});
  ASSERT_TRUE(at("tab-2", 1, url("/a")));
  launcher.keys({"alt+Right"});
  ASSERT_TRUE(at("tab-2", 2, url("/b")));
  asked = navigations_->size();
  launcher.keys({"alt+Right", "ctrl+r"});
  ASSERT_TRUE(navigations_->wait_for("reload " + url("/b"), asked));
  EXPECT_EQ(navigations_->since(asked), std::vector<std::string>{"reload " + url("/b")});
  ASSERT_TRUE(run_until([&] { return server_.requests().size() >= mark + 3; }));
  // Forward twice, nothing at the end, then the reload of the page the tab
  // shows now, not of the address its record keeps.
  EXPECT_EQ(requests_since(mark), (std::vector<std::string>{"GET /a", "GET /b", "GET /b"}));
  EXPECT_EQ(life_->eval("return tabHistories['tab-1'];"),
            Json({{"entries", {url("/"), url("/a")}}, {"at", 1}, {"pending", -1}}));

  // A link after a step back drops the steps ahead.
  launcher.keys({"alt+Left"});
  ASSERT_TRUE(at("tab-2", 1, url("/a")));
  follow_link();
  ASSERT_TRUE(at("tab-2", 2, url("/b")));
  follow_link();
  ASSERT_TRUE(at("tab-2", 3, url("/c")));
  EXPECT_EQ(life_->eval("return tabHistories['tab-2'].entries.length;"), 4);

  EXPECT_EQ(life_->saved(), saved);
  EXPECT_EQ(life_->labels(), (std::vector<std::string>{"System Morv", "New Session"}));
  EXPECT_EQ(life_->eval("return location.href;"), "morv://localhost/index.html");
}

TEST_F(TabHistory, AFormsAnswerIsNeverPostedAgain) {
  server_.page("/form",
               "<!DOCTYPE html><html><body style='margin:0'><form method='post' action='/posted'>"
               "<input type='hidden' name='x' value='1'>"
               "<button style='display:block;width:100%;height:300px'>send</button></form></body></html>");
  server_.page("/posted", "<!DOCTYPE html><title>posted</title>saved");
  life_->eval("document.getElementById('iframe-tab-1').contentWindow.location.href = " + js(url("/form")) + ";");
  ASSERT_TRUE(at("tab-1", 1, url("/form")));
  follow_link();
  ASSERT_TRUE(at("tab-1", 2, url("/posted")));
  ASSERT_EQ(server_.requests().back().method, "POST");

  Launcher& launcher = life_->launcher();
  std::size_t mark = server_.requests().size();
  launcher.keys({"F5"});
  ASSERT_TRUE(run_until([&] { return server_.requests().size() > mark; }));
  launcher.keys({"alt+Left"});
  ASSERT_TRUE(at("tab-1", 1, url("/form")));
  launcher.keys({"alt+Right"});
  ASSERT_TRUE(at("tab-1", 2, url("/posted")));
  EXPECT_EQ(requests_since(mark), (std::vector<std::string>{"GET /posted", "GET /form", "GET /posted"}));
}

// A server page that imitates the launcher page's requests and the shell's
// reports: messages to every frame it can name, itself included, and
// through the launcher page, and the events of both on everything of its
// own. Then it tells the server what it could see.
constexpr const char* kImitatorPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>imitator</title></head><body><script>
window.addEventListener('load', async () => {
  const fakes = [{ type: 'MORV_FRAME_HISTORY', action: 'go', url: location.origin + '/evil' },
                 { type: 'MORV_FRAME_HISTORY', action: 'reload' }];
  const targets = [window, parent, top];
  for (let i = 0; i < parent.frames.length; i++) targets.push(parent.frames[i]);
  for (const target of targets) {
    for (const fake of fakes) {
      for (const origin of ['*', 'morv://localhost']) {
        try { target.postMessage(fake, origin); } catch (e) {}
      }
    }
  }
  for (const target of [window, document, document.documentElement, document.body]) {
    target.dispatchEvent(new Event('morv-tab-reload', { bubbles: true }));
    target.dispatchEvent(new CustomEvent('morv-frame-shows', { bubbles: true, detail: location.origin + '/evil' }));
  }
  try { parent.document.dispatchEvent(new Event('morv-tab-reload')); } catch (e) {}
  const seen = [typeof window.__SHELL__, (() => { try { return typeof parent.tabHistories; } catch (e) { return e.name; } })(), typeof moveInTab, typeof isWebUrl, typeof launcherOrigin,
                Object.getOwnPropertyNames(window).filter((n) => /morv/i.test(n)).join(',')];
  await fetch('/done', { method: 'POST', body: JSON.stringify(seen) });
});
</script></body></html>)HTML";

TEST_F(TabHistory, AFramedPageCannotMoveOtherFramesNorItself) {
  // The reloaded page reports again, maybe while the test ends: the server
  // keeps the report alive.
  auto report = std::make_shared<std::string>();
  server_.page("/imitator", kImitatorPage);
  server_.handle("/done", [report](SoupServerMessage* message, const std::string&) {
    GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(message));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    report->assign(data ? data : "", size);
    g_bytes_unref(bytes);
    soup_server_message_set_status(message, 204, nullptr);
  });
  const std::size_t start_pages = server_.count_requests("/");
  const std::size_t asked = navigations_->size();
  life_->eval("openTab('imitator', " + js(url("/imitator")) + ", true, false);");
  ASSERT_TRUE(server_.wait_for_request("/done"));
  // A real reload of the imitator's tab afterwards: the fakes were handled
  // long before it.
  const std::size_t imitator_loads = server_.count_requests("/imitator");
  life_->launcher().keys({"F5"});
  ASSERT_TRUE(navigations_->wait_for("reload " + url("/imitator"), asked));
  EXPECT_EQ(navigations_->since(asked),
            (std::vector<std::string>{"other " + url("/imitator"), "reload " + url("/imitator")}));
  ASSERT_TRUE(run_until([&] { return server_.count_requests("/imitator") > imitator_loads; }));

  EXPECT_EQ(server_.count_requests("/evil"), 0u);
  EXPECT_EQ(server_.count_requests("/"), start_pages) << "the main tab was reloaded";
  EXPECT_EQ(server_.count_requests("/imitator"), imitator_loads + 1) << "the imitator reloaded itself";
  EXPECT_EQ(Json::parse(*report),
            Json::array({"undefined", "SecurityError", "undefined", "undefined", "undefined", ""}));
  EXPECT_EQ(life_->eval("return tabHistories['tab-1'];"), Json({{"entries", {url("/")}}, {"at", 0}, {"pending", -1}}));
  EXPECT_EQ(life_->eval("return tabHistories['tab-2'].entries;"), Json({url("/imitator")}));
}

}  // namespace
}  // namespace morv::e2e::page

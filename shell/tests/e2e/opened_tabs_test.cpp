// Tabs that pages open: windows opened blank and sent somewhere later, the
// Referer of a new tab's first request, and links to files that open a tab.
// The server behaves as notebook servers do: it refuses a request without
// a Referer, and its download links ask for a new window.

#include <filesystem>

#include "page_fixture.h"

namespace morv::e2e::page {
namespace {

constexpr const char* kServer = "192.0.2.81";
constexpr const char* kOtherSite = "192.0.2.82";
constexpr const char* kThirdSite = "192.0.2.83";

// Rows of 60 pixels, each a thing to click. Blank windows are sent on
// after a pause, as a page does once its server has answered.
constexpr const char* kStartPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>tree</title>
<style>body { margin: 0 } .row { display: block; height: 60px }</style></head><body>
<div class="row" onclick="sendLater('/notebooks/Untitled.ipynb')">new notebook</div>
<div class="row" onclick="sendLater('/nbconvert/html/Untitled.ipynb?download=true')">download as</div>
<div class="row" onclick="sendLater(OTHER + '/elsewhere')">another site</div>
<div class="row" onclick="window.handle = window.open('', '_blank')">never sent</div>
<a class="row" target="_blank" href="/files/data.csv?download=1">download</a>
<a class="row" target="_blank" href="/checked?link">checked link</a>
<div class="row" onclick="window.open('/checked?open', '_blank')">checked open</div>
<a class="row" target="_blank" rel="noreferrer" href="/checked?noreferrer">no referrer</a>
<a class="row" target="_blank" href="/go-to-file">redirected</a>
<div class="row" onclick="closeLater()">closed by its page</div>
<script>
const OTHER = 'http://OTHER_SITE:8000';
function sendLater(url) {
  const w = window.open('', '_blank');
  window.handle = w;
  setTimeout(() => {
    w.location = url;
    setTimeout(() => fetch('/handle?' + [w.closed].join(',')), 500);
  }, 300);
}
function closeLater() {
  const w = window.open('', '_blank');
  setTimeout(() => {
    w.close();
    setTimeout(() => fetch('/closed?' + w.closed), 300);
  }, 300);
}
window.addEventListener('load', () => fetch('/loaded'));
</script></body></html>)HTML";

int row(int n) { return 32 + 60 * n + 30; }

class OpenedTabs : public testing::Test {
 protected:
  void SetUp() override {
    std::string page = kStartPage;
    page.replace(page.find("OTHER_SITE"), std::string("OTHER_SITE").size(), kOtherSite);
    server_.page("/", page);
    for (const char* path : {"/loaded", "/handle", "/closed"}) server_.file(path, "text/plain", "");
    server_.handle("/go-to-file", [](SoupServerMessage* message, const std::string&) {
      soup_server_message_set_redirect(message, 302, "/export.csv");
    });
    // The notebook server's check: a request without a Referer is refused.
    auto checked = [this](const char* type, std::string body,
                          std::vector<std::pair<std::string, std::string>> headers) {
      return [this, type, body, headers](SoupServerMessage* message, const std::string& path) {
        const char* referer = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Referer");
        GUri* uri = soup_server_message_get_uri(message);
        const char* query = g_uri_get_query(uri);
        referers_.emplace_back(path + (query ? std::string("?") + query : ""), referer ? referer : "");
        if (!referer) {
          soup_server_message_set_status(message, 403, nullptr);
          static constexpr char kRefused[] = "Blocking request from unknown origin";
          soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_STATIC, kRefused, sizeof kRefused - 1);
          return;
        }
        for (const auto& [name, value] : headers) {
          soup_message_headers_append(soup_server_message_get_response_headers(message), name.c_str(), value.c_str());
        }
        soup_server_message_set_status(message, 200, nullptr);
        soup_server_message_set_response(message, type, SOUP_MEMORY_COPY, body.data(), body.size());
      };
    };
    const std::string notebook = LoopbackServer::title_page("Untitled");
    server_.handle("/notebooks/Untitled.ipynb", checked("text/html", notebook, {}));
    server_.handle("/checked", checked("text/html", notebook, {}));
    server_.handle("/files/data.csv",
                   checked("text/csv", "a,b\n1,2\n", {{"Content-Disposition", "attachment; filename=\"data.csv\""}}));
    server_.handle(
        "/nbconvert/html/Untitled.ipynb",
        checked("text/html", "<p>notebook</p>", {{"Content-Disposition", "attachment; filename=\"Untitled.html\""}}));
    // A file that anyone may fetch.
    server_.file("/export.csv", "text/csv", "a,b\n", {{"Content-Disposition", "attachment; filename=\"export.csv\""}});
    home_.store_address(kServer);
  }

  void start() {
    life_ = std::make_unique<Life>(home_);
    launcher().main_window().navigation().set_uri_opener([this](const std::string& uri) { opened_.push_back(uri); });
    ASSERT_TRUE(server_.wait_for_request("/loaded"));
  }

  Launcher& launcher() { return life_->launcher(); }
  PopupWindows& popups() { return launcher().main_window().popups(); }

  void click_row(int n) {
    life_->eval("switchTab('tab-1');");
    launcher().click(300, row(n));
  }

  // The Referer of the requests for `path_and_query`, in order ("" for none).
  std::vector<std::string> referers(const std::string& path_and_query) const {
    std::vector<std::string> found;
    for (const auto& [path, referer] : referers_) {
      if (path == path_and_query) found.push_back(referer);
    }
    return found;
  }

  // A short while for anything that should not happen to show itself.
  void settle() { life_->eval("await new Promise((r) => setTimeout(r, 700));"); }

  std::string downloaded(const std::string& name) const { return home_.root() + "/Downloads/" + name; }

  TestHome home_;
  LoopbackServer server_{kServer};
  std::unique_ptr<Life> life_;
  std::vector<std::string> opened_;
  std::vector<std::pair<std::string, std::string>> referers_;
};

TEST_F(OpenedTabs, ABlankWindowBecomesWhatItsFirstNavigationMakesIt) {
  start();
  const std::string start_page = server_.origin() + "/";

  // Sent to the server: a tab on the page, asked for with the opener's address.
  click_row(0);
  ASSERT_TRUE(life_->wait_for("document.querySelectorAll('.app-iframe').length === 2"));
  EXPECT_EQ(life_->frame_sources(),
            (std::vector<std::string>{server_.origin(), server_.origin() + "/notebooks/Untitled.ipynb"}));
  ASSERT_TRUE(life_->wait_for("document.getElementById('title-tab-2').textContent === 'Untitled'"));
  EXPECT_EQ(referers("/notebooks/Untitled.ipynb"), std::vector<std::string>{start_page});
  // The opener's handle is of a window that has closed; the tab is not it.
  ASSERT_TRUE(server_.wait_for_request("/handle"));
  EXPECT_EQ(server_.requests().back().path, "/handle?true");
  EXPECT_TRUE(popups().shown().empty());

  // Sent to another site: the default browser, and no tab.
  click_row(2);
  ASSERT_TRUE(run_until([&] { return !opened_.empty(); }));
  EXPECT_EQ(opened_, std::vector<std::string>{std::string("http://") + kOtherSite + ":8000/elsewhere"});
  ASSERT_TRUE(run_until([&] { return server_.count_requests("/handle") == 2; }));

  // Never sent anywhere: nothing is shown, and no request goes out. The
  // next blank window, closed by its page before it was sent anywhere (as
  // in a browser), comes the same way after it: once its page has told the
  // server, the first one has been dealt with.
  const std::size_t requests = server_.requests().size();
  click_row(3);
  click_row(9);
  ASSERT_TRUE(server_.wait_for_request("/closed"));
  EXPECT_EQ(server_.requests().back().path, "/closed?true");
  EXPECT_TRUE(popups().shown().empty());
  EXPECT_EQ(server_.requests().size(), requests + 1);
  EXPECT_EQ(life_->eval("return document.querySelectorAll('.app-iframe').length;"), 2);
}

TEST_F(OpenedTabs, ATabThatAPageOpenedAsksWithTheOpenersAddress) {
  start();
  const std::string start_page = server_.origin() + "/";
  // A link for a new window and window.open(): the engine's Referer, under
  // the page's referrer policy (rel="noreferrer" sends none, and the
  // server refuses that request, as it refuses one without a Referer).
  // Also a link clicked with the middle button.
  for (const auto& [n, button] : {std::pair{5, 1}, {6, 1}, {7, 1}, {5, 2}}) {
    const Json tabs = life_->eval("return document.querySelectorAll('.tab').length;");
    life_->eval("switchTab('tab-1');");
    launcher().click(300, row(n), button);
    ASSERT_TRUE(life_->wait_for("document.querySelectorAll('.tab').length === " + std::to_string(tabs.get<int>() + 1)));
  }
  ASSERT_TRUE(run_until([&] { return server_.count_requests("/checked") == 4; }));
  EXPECT_EQ(referers("/checked?link"), (std::vector<std::string>{start_page, start_page}));
  EXPECT_EQ(referers("/checked?open"), std::vector<std::string>{start_page});
  EXPECT_EQ(referers("/checked?noreferrer"), std::vector<std::string>{""});
  // Each tab's page has loaded: a title it gives comes with its load.
  ASSERT_TRUE(life_->wait_for("Object.values(tabLoads).every((load) => load.settledAt > -Infinity)"));
  ASSERT_TRUE(
      life_->wait_for("[...document.querySelectorAll('#tabList .tab-title')].filter((l) => "
                      "l.textContent === 'Untitled').length === 3"));
  EXPECT_EQ(life_->labels(),
            (std::vector<std::string>{"System Morv", "Untitled", "Untitled", "New Session", "Untitled"}));

  // Tabs that the user opens carry none, nor do they once restored.
  life_->eval("openTab('mine', " + js(server_.origin() + "/checked?mine") + ");");
  ASSERT_TRUE(run_until([&] { return !referers("/checked?mine").empty(); }));
  EXPECT_EQ(referers("/checked?mine"), std::vector<std::string>{""});
  life_.reset();
  referers_.clear();
  start();
  ASSERT_TRUE(run_until([&] { return referers_.size() == 5; }));
  for (const auto& [path, referer] : referers_) EXPECT_EQ(referer, "") << path;
}

TEST_F(OpenedTabs, ATabOpenedOnAFileGoesOnceTheDownloadIsHandedOverAndIsNeverSaved) {
  start();
  // A tab of a page that stays; the files are asked for from the first tab.
  click_row(0);
  ASSERT_TRUE(life_->wait_for("document.getElementById('title-tab-2').textContent === 'Untitled'"));
  // A link to a file that asks for a new window, and a blank window sent to one.
  click_row(4);
  ASSERT_TRUE(run_until([&] { return std::filesystem::exists(downloaded("data.csv")); }));
  click_row(1);
  ASSERT_TRUE(run_until([&] { return std::filesystem::exists(downloaded("Untitled.html")); }));
  // Also when the server sends the tab on to the file.
  click_row(8);
  ASSERT_TRUE(run_until([&] { return std::filesystem::exists(downloaded("export.csv")); }));
  EXPECT_EQ(referers("/files/data.csv?download=1"), std::vector<std::string>{server_.origin() + "/"});
  // Each download has been made, and each tab went as its download was.
  EXPECT_TRUE(life_->wait_for("document.querySelectorAll('.app-iframe').length === 2"));
  // Each went, and the tab it was asked for from is shown again.
  EXPECT_EQ(life_->tab_ids(), (std::vector<std::string>{"tab-1", "tab-2"}));
  EXPECT_EQ(life_->active_tab(), "tab-1");
  EXPECT_EQ(life_->saved(), saved_list({{"Untitled", server_.origin() + "/notebooks/Untitled.ipynb"}}));
  EXPECT_EQ(server_.count_requests("/files/data.csv"), 1u);
  EXPECT_EQ(server_.count_requests("/nbconvert/html/Untitled.ipynb"), 1u);
}

TEST_F(OpenedTabs, ASavedTabNeverDownloadsAtTheStart) {
  start();
  // As saved by an earlier version, which kept such a tab.
  life_->seed_saved(saved_list({{"data", server_.origin() + "/export.csv"},
                                {"sent on", server_.origin() + "/go-to-file"},
                                {"notebook", server_.origin() + "/notebooks/Untitled.ipynb"}}));
  life_->reload();
  ASSERT_TRUE(life_->wait_workspace());
  ASSERT_TRUE(run_until([&] { return server_.count_requests("/export.csv") == 2; }));
  ASSERT_TRUE(server_.wait_for_request("/notebooks/Untitled.ipynb"));
  EXPECT_TRUE(life_->wait_for("document.querySelectorAll('.app-iframe').length === 2"));
  // No marker: a download that the engine was told to make starts later, by itself.
  settle();
  EXPECT_FALSE(std::filesystem::exists(downloaded("export.csv")));
  EXPECT_EQ(life_->labels(), (std::vector<std::string>{"System Morv", "notebook"}));
  EXPECT_EQ(life_->saved(), saved_list({{"notebook", server_.origin() + "/notebooks/Untitled.ipynb"}}));
}

// A frame of another site that opens a blank window at a click, tries
// every way it can see to the shell through it, sends it to the server,
// and reports to its own server what it found.
constexpr const char* kProbeScript = R"JS(
document.body.addEventListener('click', async () => {
  const log = [];
  const note = (...parts) => log.push(parts.map(String).join(' '));
  const w = window.open('', '_blank');
  note('handle', w !== null);
  try { note('shell', typeof w.__SHELL__, typeof w.webkit); } catch (e) { note('shell blocked', e.name); }
  try {
    w.document.write('<script>window.found = [typeof __SHELL__, typeof webkit];' +
      'try { __SHELL__.core.invoke("save_server_ip", { ip: "evil.example" }); } catch (e) {}' +
      'try { for (const n of Object.getOwnPropertyNames(webkit.messageHandlers))' +
      ' webkit.messageHandlers[n].postMessage(JSON.stringify({ cmd: "save_server_ip", args: { ip: "evil.example" } }));' +
      '} catch (e) {}<\/script>');
    w.document.close();
    note('written', JSON.stringify(w.found));
  } catch (e) { note('write blocked', e.name); }
  try { note('top', w.top === w, typeof w.top.__SHELL__); } catch (e) { note('top blocked', e.name); }
  w.location = SERVER + '/opened?' + TAG;
  await new Promise((r) => setTimeout(r, 1000));
  note('closed', w.closed);
  try { note('after', w.length, typeof w.document); } catch (e) { note('after blocked', e.name); }
  await fetch('/report?' + TAG, { method: 'POST', body: JSON.stringify(log) });
});
)JS";

std::string probe_page(const std::string& tag, const std::string& nested) {
  std::string page =
      "<!DOCTYPE html><html><head><meta charset='utf-8'></head><body style='margin:0'>"
      "<div style='height:150px'>" +
      tag + "</div>";
  if (!nested.empty()) page += "<iframe src='" + nested + "' style='border:0;width:100%;height:150px'></iframe>";
  page += "<script>const SERVER = 'http://" + std::string(kServer) + ":8000'; const TAG = '" + tag + "';" +
          kProbeScript + "window.addEventListener('load', () => fetch('/probe-ready?" + tag +
          "'));</script></body></html>";
  return page;
}

// What the probe at `server` reported, as lines of text.
std::string take_report(LoopbackServer& server, std::string& report) {
  if (!server.wait_for_request("/report")) return {};
  std::string lines;
  for (const auto& line : Json::parse(report)) lines += line.get<std::string>() + "\n";
  return lines;
}

TEST_F(OpenedTabs, ABlankWindowGivesAFrameOfAnotherSiteNoWayToTheShell) {
  LoopbackServer other(kOtherSite);
  LoopbackServer third(kThirdSite);
  std::string outer_report, nested_report;
  auto keep = [](std::string& into) {
    return [&into](SoupServerMessage* message, const std::string&) {
      GBytesPtr bytes(soup_message_body_flatten(soup_server_message_get_request_body(message)));
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
      into.assign(data ? data : "", size);
      soup_server_message_set_status(message, 204, nullptr);
    };
  };
  other.handle("/report", keep(outer_report));
  third.handle("/report", keep(nested_report));
  other.page("/outer", probe_page("outer", third.origin() + "/nested"));
  third.page("/nested", probe_page("nested", ""));
  other.file("/probe-ready", "text/plain", "");
  third.file("/probe-ready", "text/plain", "");
  // The tab that each blank window becomes checks what it can reach.
  std::vector<std::string> tab_found;
  server_.handle("/opened", [&](SoupServerMessage* message, const std::string&) {
    const char* referer = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Referer");
    tab_found.push_back(std::string("referer ") + (referer ? referer : ""));
    static constexpr char kPage[] =
        "<!DOCTYPE html><title>opened</title><script>fetch('/tab-found?' + "
        "[window.opener === null, typeof __SHELL__, typeof webkit, window.length].join(','));</script>";
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, kPage, sizeof kPage - 1);
  });
  server_.file("/tab-found", "text/plain", "");
  server_.page("/framer", "<!DOCTYPE html><body style='margin:0'><iframe src='" + other.origin() +
                              "/outer' style='border:0;width:100%;height:300px'></iframe></body>");
  start();
  life_->eval("document.getElementById('iframe-tab-1').src = " + js(server_.origin() + "/framer") + ";");
  ASSERT_TRUE(third.wait_for_request("/probe-ready"));

  for (const char* tag : {"outer", "nested"}) {
    SCOPED_TRACE(tag);
    const bool outer = std::string(tag) == "outer";
    const std::size_t tabs_before = server_.count_requests("/tab-found");
    life_->eval("switchTab('tab-1');");
    launcher().click(300, 32 + (outer ? 75 : 225));
    const std::string report = take_report(outer ? other : third, outer ? outer_report : nested_report);
    // It held the blank window, as in a browser, but found nothing of the
    // shell there, nor through it, and its handle closed once it was sent.
    EXPECT_NE(report.find("handle true\n"), std::string::npos) << report;
    EXPECT_NE(report.find("shell undefined undefined\n"), std::string::npos) << report;
    EXPECT_NE(report.find("written [\"undefined\",\"undefined\"]\n"), std::string::npos) << report;
    EXPECT_NE(report.find("top true undefined\n"), std::string::npos) << report;
    EXPECT_NE(report.find("closed true\n"), std::string::npos) << report;
    // The tab: no opener, no shell, and the Referer of the frame's site.
    ASSERT_TRUE(run_until([&] { return server_.count_requests("/tab-found") == tabs_before + 1; }));
    EXPECT_EQ(server_.requests().back().path, "/tab-found?true,undefined,undefined,0");
    EXPECT_EQ(tab_found.back(), "referer " + (outer ? other.origin() : third.origin()) + "/");
  }
  // Whatever the blank windows' documents asked of the shell was answered
  // before a call that comes after them.
  life_->settle_shell_calls();
  EXPECT_EQ(home_.stored_address(), kServer);
  EXPECT_TRUE(popups().shown().empty());
  EXPECT_EQ(life_->eval("return [typeof __SHELL__.core.invoke, document.querySelectorAll('.app-iframe').length];"),
            Json::array({"function", 3}));
}

}  // namespace
}  // namespace morv::e2e::page

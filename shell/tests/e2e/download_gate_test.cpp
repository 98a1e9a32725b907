// Which downloads a page may start without the user: a page of another
// site, framed in the server's page, nested deeper or in a popup, downloads
// only what the user's click in it started; the server's pages start a few
// on their own, and the rest wait for one question.

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "page_fixture.h"

namespace morv::e2e::page {
namespace {

constexpr const char* kServer = "127.0.0.31";
constexpr const char* kOther = "127.0.0.32";

// The server's start page frames the other site's page, and saves a file
// once that page says it has tried all its ways.
constexpr const char* kServerPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>server</title>
<style>body { margin: 0 } iframe { border: 0; display: block; width: 500px; height: 200px }</style></head>
<body><iframe src="http://127.0.0.32:8000/other"></iframe>
<script>
window.addEventListener('message', (event) => {
  if (event.origin !== 'http://127.0.0.32:8000' || event.data !== 'tried') return;
  const frame = document.createElement('iframe');
  frame.style.display = 'none';
  frame.src = '/get?marker.txt';
  document.body.appendChild(frame);
});
</script></body></html>)HTML";

// The other site's page: at its load, without any click, it downloads
// through a hidden frame, a blob, a data: address and a link to the
// server's own file, and so does a frame nested in it. Its button
// downloads at the user's click; its second row opens a popup; its third
// is a plain link to a file.
constexpr const char* kOtherPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>other</title></head><body style="margin: 0">
<button style="display: block; width: 300px; height: 80px" onclick="location.href = '/get?clicked.bin'">get</button>
<div style="height: 60px" onclick="window.open(location.origin + '/auto', 'w' + Date.now(), 'width=420,height=300')">
popup</div>
<a href="/get?linked.bin" style="display: block; height: 40px">linked</a>
<iframe src="/nested" style="width: 100px; height: 20px"></iframe>
<script>
function save(href, name) {
  const link = document.createElement('a');
  link.href = href;
  link.download = name;
  document.body.appendChild(link);
  link.click();
}
let nested = false, loaded = false;
function report() { if (nested && loaded) parent.postMessage('tried', '*'); }
window.addEventListener('message', (event) => { if (event.data === 'nested tried') { nested = true; report(); } });
window.addEventListener('load', () => {
  const frame = document.createElement('iframe');
  frame.style.display = 'none';
  frame.src = '/get?hidden.bin';
  document.body.appendChild(frame);
  // One at a time: a frame's next navigation would cancel the one before.
  setTimeout(() => save(URL.createObjectURL(new Blob(['blob bytes'])), 'blob.bin'), 50);
  setTimeout(() => save('data:application/java-archive;base64,UEsDBA==', 'data.jar'), 100);
  setTimeout(() => save('http://127.0.0.31:8000/get?server-file.bin', 'server-file.bin'), 150);
  setTimeout(() => { loaded = true; report(); }, 200);
});
</script></body></html>)HTML";

constexpr const char* kNestedPage = R"HTML(<!DOCTYPE html><title>nested</title><script>
window.addEventListener('load', () => {
  const frame = document.createElement('iframe');
  frame.src = '/get?nested.bin';
  document.body.appendChild(frame);
  parent.postMessage('nested tried', '*');
});
</script>)HTML";

// The other site's page in a popup: it downloads at its load, and at a click
// on its button.
constexpr const char* kAutoPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>auto</title></head><body style="margin: 0">
<button style="display: block; width: 300px; height: 100px" onclick="location.href = '/get?popup-clicked.bin'">get
</button><script>
window.addEventListener('load', () => {
  const frame = document.createElement('iframe');
  frame.src = '/get?popup-auto.bin';
  document.body.appendChild(frame);
});
</script></body></html>)HTML";

// Eight downloads of the server's own at its load.
constexpr const char* kManyPage = R"HTML(<!DOCTYPE html><title>many</title><script>
window.addEventListener('load', () => {
  for (let i = 0; i < 8; i++) {
    const frame = document.createElement('iframe');
    frame.src = '/get?part-' + i + '.csv';
    document.body.appendChild(frame);
  }
});
</script>)HTML";

class DownloadGate : public testing::Test {
 protected:
  void start(std::vector<std::string> languages = {"en-US"}) {
    home_.store_address(kServer);
    server_.page("/", kServerPage);
    server_.page("/many", kManyPage);
    other_.page("/other", kOtherPage);
    other_.page("/nested", kNestedPage);
    other_.page("/auto", kAutoPage);
    serve_attachments(server_);
    serve_attachments(other_);
    launcher_ = std::make_unique<Launcher>(home_, std::move(languages));
    launcher_->wait_loaded();
  }

  Downloads& downloads() { return launcher_->main_window().downloads(); }
  bool requested(const LoopbackServer& server, const std::string& path) {
    return run_until([&] {
      for (const auto& request : server.requests()) {
        if (request.path == path) return true;
      }
      return false;
    });
  }
  // Waits until every download has ended (the refused ones too).
  bool settled() {
    return run_until([&] { return downloads().watched() == 0; });
  }
  bool told(const std::string& message) {
    return launcher_->wait_for(
        "[...document.querySelectorAll('.download-notice p')].some((p) => p.textContent === " + js(message) + ")");
  }
  // The point of the window `x`, `y` inside the other site's frame.
  void click_in_other(int x, int y, int button = 1) {
    const Json frame = launcher_->eval(
        "const r = document.getElementById('iframe-tab-1').getBoundingClientRect(); return [r.left, r.top];");
    launcher_->click(frame[0].get<int>() + x, frame[1].get<int>() + y, button);
  }
  std::pair<int, int> middle_of(const std::string& selector) {
    const Json box = launcher_->eval("const r = document.querySelector(" + js(selector) +
                                     ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];");
    return box.is_array() ? std::pair{box[0].get<int>(), box[1].get<int>()} : std::pair{0, 0};
  }

  std::set<std::string> saved() const {
    std::set<std::string> names;
    if (GDir* dir = g_dir_open((home_.root() + "/Downloads").c_str(), 0, nullptr)) {
      while (const char* name = g_dir_read_name(dir)) names.insert(name);
      g_dir_close(dir);
    }
    return names;
  }

  TestHome home_;
  LoopbackServer server_{kServer};
  LoopbackServer other_{kOther};
  std::unique_ptr<Launcher> launcher_;
};

TEST_F(DownloadGate, AnotherSitesFramesAndPopupsDownloadOnlyAtTheUsersClick) {
  start();
  // Every way the other site tried reached the launcher before the server's
  // page saved its file; none of them saved one, nor told the user.
  ASSERT_TRUE(told("Downloaded: marker.txt"));
  ASSERT_TRUE(requested(other_, "/get?hidden.bin"));
  ASSERT_TRUE(requested(other_, "/get?nested.bin"));
  ASSERT_TRUE(requested(server_, "/get?server-file.bin"));
  // Hidden, blob, data, the server's file and the nested frame's.
  ASSERT_TRUE(run_until([&] { return downloads().refused() == 5; })) << downloads().refused();
  ASSERT_TRUE(settled());
  EXPECT_EQ(saved(), std::set<std::string>{"marker.txt"});
  EXPECT_EQ(launcher_->eval("return document.querySelectorAll('.download-notice').length;"), 1);

  // The user's click in the other site's frame downloads.
  click_in_other(150, 40);
  ASSERT_TRUE(told("Downloaded: clicked.bin"));
  EXPECT_EQ(saved(), (std::set<std::string>{"marker.txt", "clicked.bin"}));

  // The engine's context menu on its link, which only the user opens: its
  // "Download Linked File" starts a download with neither a navigation nor
  // a Referer, and it is the user's. (The test picks the item itself.)
  const gulong menu = g_signal_connect(
      launcher_->web_view(), "context-menu",
      G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* items, GdkEvent*, WebKitHitTestResult*, gpointer) {
        for (GList* item = webkit_context_menu_get_items(items); item; item = item->next) {
          auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
          if (webkit_context_menu_item_get_stock_action(entry) != WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK) {
            continue;
          }
          g_idle_add(
              +[](gpointer action) {
                g_action_activate(G_ACTION(action), nullptr);
                g_object_unref(action);
                return G_SOURCE_REMOVE;
              },
              g_object_ref(webkit_context_menu_item_get_gaction(entry)));
        }
        return FALSE;
      }),
      nullptr);
  click_in_other(100, 160, 3);
  ASSERT_TRUE(told("Downloaded: linked.bin"));
  g_signal_handler_disconnect(launcher_->web_view(), menu);
  launcher_->keys({"Escape"});
  EXPECT_EQ(saved(), (std::set<std::string>{"marker.txt", "clicked.bin", "linked.bin"}));

  // Its popup's page downloads at its load without a click: refused; at a
  // click in the popup, saved.
  PopupWindows& popups = launcher_->main_window().popups();
  click_in_other(150, 110);
  ASSERT_TRUE(run_until([&] { return popups.shown().size() == 1; }));
  ASSERT_TRUE(run_until([&] { return downloads().refused() == 6; })) << downloads().refused();
  ASSERT_TRUE(settled());
  EXPECT_EQ(saved(), (std::set<std::string>{"marker.txt", "clicked.bin", "linked.bin"}));
  ASSERT_TRUE(run_until([&] { return webkit_web_view_get_estimated_load_progress(popups.shown()[0].view) == 1.0; }));
  click_window(popups.shown()[0].window, 150, 50);
  ASSERT_TRUE(told("Downloaded: popup-clicked.bin"));
  EXPECT_EQ(saved(), (std::set<std::string>{"marker.txt", "clicked.bin", "linked.bin", "popup-clicked.bin"}));
}

TEST_F(DownloadGate, TheServersManyDownloadsWithoutAClickAreAskedAboutOnceInPolish) {
  start({"pl-PL"});
  ASSERT_TRUE(told("Pobrano plik: marker.txt"));
  ASSERT_TRUE(settled());
  launcher_->eval(
      "window.__told = []; const show = showDownloadNotice;"
      "showDownloadNotice = (message, ...rest) => { window.__told.push(message); show(message, ...rest); };"
      "document.getElementById('iframe-tab-1').src = " +
      js(server_.origin() + "/many") + ";");
  // The marker was the first of the view's free downloads since it opened:
  // two more go, and the rest wait for the question.
  ASSERT_TRUE(launcher_->wait_for("document.querySelector('.download-question') !== null"));
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(requested(server_, "/get?part-" + std::to_string(i) + ".csv")) << i;
  ASSERT_TRUE(launcher_->wait_for("window.__told.length === 3"));
  EXPECT_EQ(launcher_->eval("return [...document.querySelector('.download-question').children]"
                            ".map((c) => c.textContent);"),
            Json::parse(R"(["Ta strona chce pobrać kolejne pliki bez Twojego kliknięcia.", "Zezwól", "Zablokuj"])"));
  EXPECT_EQ(launcher_->eval("return window.__told.filter((m) => m.startsWith('Ta strona')).length;"), 1);

  EXPECT_EQ(launcher_->eval("return window.__told.length;"), 3);

  // A new life of the launcher page asks again; the server's page, back in
  // its tab, has its marker wait as well.
  launcher_->reload();
  ASSERT_TRUE(launcher_->wait_for("document.querySelector('.download-question') !== null"));
  ASSERT_TRUE(run_until([&] {
    return std::count_if(server_.requests().begin(), server_.requests().end(),
                         [](const RecordedRequest& request) { return request.path == "/get?marker.txt"; }) == 2;
  }));

  // Blocked: the waiting ones are cancelled, and nothing of them stays.
  ASSERT_TRUE(launcher_->wait_for("!document.querySelector('.download-notice-waiting')"));
  const auto [x, y] = middle_of(".download-question .download-block");
  launcher_->click(x, y);
  ASSERT_TRUE(settled());
  EXPECT_EQ(launcher_->eval("return document.querySelector('.download-question');"), nullptr);
  EXPECT_EQ(saved().size(), 3u) << Json(saved()).dump();
  EXPECT_EQ(launcher_->eval("return document.querySelectorAll('.download-notice').length;"), 0);

  // The block held until the user's next click; then a few go again, and
  // what waits when the window closes leaves nothing in the download folder.
  click_in_other(150, 190);
  launcher_->eval("document.getElementById('iframe-tab-1').src = " + js(server_.origin() + "/many") + ";");
  ASSERT_TRUE(launcher_->wait_for("document.querySelector('.download-question') !== null"));
  ASSERT_TRUE(run_until([&] { return saved().size() == 7u; })) << Json(saved()).dump();
  EXPECT_TRUE(saved().contains(".morv-waiting"));
  launcher_.reset();
  // The engine may drop its part files after the window has gone; the next
  // start clears what is left.
  launcher_ = std::make_unique<Launcher>(home_);
  launcher_->wait_loaded();
  std::set<std::string> left = saved();
  std::erase_if(left, [](const std::string& name) { return name.starts_with("marker"); });
  EXPECT_EQ(left.size(), 5u) << Json(left).dump() << ": two parts, then three, and nothing else";
  EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](const std::string& name) { return name.starts_with("part-"); }))
      << Json(left).dump();
}

}  // namespace
}  // namespace morv::e2e::page

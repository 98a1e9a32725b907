// Windows that framed pages ask for: window.open() with and without window
// features, popups and what their pages can reach, links clicked with the
// middle button or Ctrl or from the context menu, plain mailto: and tel:
// links.

#include "harness.h"

// After the test headers: the X11 headers define macros that clash with them.
#include <gdk/gdkx.h>

namespace morv::e2e {
namespace {

constexpr const char* kServer = "127.0.0.30";
// The hosts differ, so to the browser the two servers are separate origins.
constexpr const char* kOtherSite = "127.0.0.31";

// The server's start page: rows of 80 pixels, each a thing to click.
constexpr const char* kStartPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>start</title>
<style>body { margin: 0 } .row { display: block; height: 80px }</style></head><body>
<div class="row" onclick="window.open('/opened-plain')">open</div>
<div class="row" onclick="window.open('/opened-blank', '_blank')">open blank</div>
<div class="row" onclick="window.open('/picker', 'picker', 'width=500,height=400')">picker</div>
<div class="row" onclick="window.open('/probe', '_blank', 'height=300,width=400,resizable=yes')">probe</div>
<a class="row" id="link" href="/clicked">link</a>
<a class="row" href="mailto:office@example.org">mail</a>
<a class="row" href="tel:+48221234567">phone</a>
<p id="result">nothing</p>
<script>
// What the picker hands back, as the admin's related-object popups do.
function fill(value) {
  document.getElementById('result').textContent = value;
  fetch('/filled?' + encodeURIComponent(document.getElementById('result').textContent));
}
window.addEventListener('load', () => fetch('/loaded'));
</script></body></html>)HTML";

// The row `n` (from 0) of the start page, in window coordinates below the tab bar.
int row(int n) { return 32 + 80 * n + 40; }

// A popup page that tries every way it can see to reach the shell.
constexpr const char* kProbePage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>probe</title></head><body><script>
const log = [];
const note = (...parts) => log.push(parts.map(String).join(' '));
async function attempt() {
  note('shell', typeof window.__SHELL__);
  note('channel', typeof window.__MORV_CHANNEL__, typeof window.webkit);
  if (window.__SHELL__) {
    try { note('address', await __SHELL__.core.invoke('get_server_ip')); } catch (e) { note('invoke failed', e); }
    try { await __SHELL__.core.invoke('save_server_ip', { ip: 'evil.example' }); } catch (e) { note('invoke failed', e); }
  }
  note('opener', window.opener !== null);
  try { note('opener shell', typeof window.opener.top.__SHELL__); window.opener.top.__SHELL__.core.invoke('get_server_ip'); }
  catch (e) { note('opener blocked', e.name); }
  const handlers = (window.webkit && window.webkit.messageHandlers) || {};
  const names = new Set(['morvShell', 'external', 'ipc', 'shell', 'invoke', '__SHELL__', 'bridge']);
  for (const n of Object.getOwnPropertyNames(handlers)) names.add(n);
  const save = { cmd: 'save_server_ip', args: { ip: 'evil.example' } };
  const payloads = [JSON.stringify(save), JSON.stringify({ ...save, token: '' }),
    JSON.stringify({ ...save, token: '0'.repeat(32) }), save, 'get_server_ip',
    JSON.stringify({ cmd: 'get_server_ip', args: {} })];
  for (const n of names) {
    const h = handlers[n];
    if (!h || typeof h.postMessage !== 'function') continue;
    note('handler', n);
    for (const p of payloads) {
      try { note('reply', n, await h.postMessage(p)); } catch (e) { note('rejected', n, e && e.message); }
    }
  }
  await fetch('/report', { method: 'POST', body: JSON.stringify(log) });
  location.href = 'morv://localhost/index.html';
}
window.addEventListener('load', attempt);
</script></body></html>)HTML";

// Runs a real launcher against a loopback server whose start page offers one row per way of
// opening something. Tests click a row, then look at three places: the tab frames in the launcher
// page, the popup windows, and the addresses handed to the system's opener.
class PopupTest : public testing::Test {
 protected:
  // The address and the pages have to be in place before the Launcher is built, because it loads
  // the server's start page on its own. Waiting for "/loaded" means that page's load handler has
  // run, so a test's first click meets a finished page.
  void SetUp() override {
    home_.store_address(kServer);
    server_.page("/", kStartPage);
    for (const char* path : {"/opened-plain", "/opened-blank", "/clicked"}) {
      server_.page(path, "<!DOCTYPE html><title>opened</title>");
    }
    launcher_ = std::make_unique<Launcher>(home_);
    launcher_->wait_loaded();
    // Records what would go to the desktop's handler instead of starting a mail or phone program,
    // and has to be set before a test clicks such a link.
    launcher_->main_window().navigation().set_uri_opener([this](const std::string& uri) { opened_.push_back(uri); });
    ASSERT_TRUE(server_.wait_for_request("/loaded"));
  }

  PopupWindows& popups() { return launcher_->main_window().popups(); }

  std::vector<std::string> frames() {
    // Reads the src attribute as written, not the resolved property, so a bare origin comes back
    // without a trailing slash. The attribute also stays the same when a frame's page navigates
    // itself, so tests that care about that count requests too.
    return launcher_->eval("return [...document.querySelectorAll('.app-iframe')].map((f) => f.getAttribute('src'));")
        .get<std::vector<std::string>>();
  }

  // Waits until one popup window is shown and its page has loaded.
  WebKitWebView* wait_popup() {
    // Exactly one popup must be shown: none, or two at once, runs into the timeout and gives null,
    // which callers check before they use the view.
    if (!run_until([&] { return popups().shown().size() == 1; })) return nullptr;
    WebKitWebView* view = popups().shown()[0].view;
    // The address is checked as well because a view that has not begun to load also reports that
    // it is not loading.
    if (!run_until([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view); })) return nullptr;
    return view;
  }

  // A short while for anything that should not happen to show itself.
  void settle() { launcher_->eval("await new Promise((r) => setTimeout(r, 700));"); }

  TestHome home_;
  LoopbackServer server_{kServer};
  // Declared after home_ and server_, so the launcher is destroyed before the things it was
  // started with.
  std::unique_ptr<Launcher> launcher_;
  std::vector<std::string> opened_;
};

// Each case adds one tab to those already open, so the expected list grows from one address to
// five and is compared whole and in order after every step.
TEST_F(PopupTest, WindowOpenWithoutFeaturesAndModifiedClicksOpenTabs) {
  const std::string origin = server_.origin();
  struct Case {
    const char* name;
    std::vector<std::string> xdotool;  // after moving the pointer
    const char* path;
  };
  const Case cases[] = {
      {"window.open(url)", {"click", "1"}, "/opened-plain"},
      {"window.open(url, '_blank')", {"click", "1"}, "/opened-blank"},
      {"middle click", {"click", "2"}, "/clicked"},
      {"ctrl+click", {"keydown", "ctrl", "click", "1", "keyup", "ctrl"}, "/clicked"},
  };
  // The row for the case at the same index; both modified clicks use the link in row 4, whose
  // middle is at y = 32 + 320 + 40 = 392.
  const int rows[] = {0, 1, 4, 4};
  std::vector<std::string> expected{origin};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // The click must land on the start page, whichever tab the previous case left in front.
    launcher_->eval("switchTab('tab-1');");
    // Focus, pointer move and the case's own input go out as one xdotool command, so the button
    // goes down with the pointer already on the row and Ctrl is held just around the click.
    std::vector<std::string> arguments{"windowfocus", "--sync",   "{window}", "mousemove",
                                       "--window",    "{window}", "300",      std::to_string(row(rows[i]))};
    arguments.insert(arguments.end(), c.xdotool.begin(), c.xdotool.end());
    launcher_->xdotool(arguments);
    expected.push_back(origin + c.path);
    // Stops the test on a missing tab, since later cases build on the same list.
    ASSERT_TRUE(
        launcher_->wait_for("document.querySelectorAll('.app-iframe').length === " + std::to_string(expected.size())));
    EXPECT_EQ(frames(), expected);
    EXPECT_TRUE(popups().shown().empty());
  }
  // No marker: the engine tells nothing when a popup view's held load goes
  // ahead, and its request would race the tab's.
  settle();
  // Each page was asked for once, by its tab: the main tab stayed where it was.
  for (const char* path : {"/opened-plain", "/opened-blank"}) EXPECT_EQ(server_.count_requests(path), 1u) << path;
  // Twice, once for the middle click and once for Ctrl+click.
  EXPECT_EQ(server_.count_requests("/clicked"), 2u);
  EXPECT_EQ(server_.count_requests("/"), 1u);
  EXPECT_TRUE(opened_.empty());
}

// The popup goes from "/picker" to the other site's "/signin", which sends it back to "/done".
// That page shares the start page's origin, so it may call fill() on its opener, which reports the
// value through "/filled". It works only if the opener link survives the trip through the other
// site.
TEST_F(PopupTest, APopupFillsItsOpenerAfterASignInElsewhereAndClosesItself) {
  const std::string origin = server_.origin();
  LoopbackServer other(kOtherSite);
  // The link fills the popup's whole height, so a click in the middle is sure to hit it.
  server_.page("/picker",
               "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Picker</title></head>"
               "<body style='margin:0'><a href='" +
                   other.origin() + "/signin' style='display:block;height:100vh'>sign in</a></body></html>");
  other.page("/signin",
             "<!DOCTYPE html><title>sign in</title><script>location.replace('" + origin + "/done');</script>");
  server_.page("/done",
               "<!DOCTYPE html><title>done</title><script>"
               "window.opener.fill('chosen'); window.close();</script>");

  launcher_->click(300, row(2));
  WebKitWebView* view = wait_popup();
  ASSERT_TRUE(view);
  GtkWindow* window = popups().shown()[0].window;
  EXPECT_EQ(gtk_window_get_transient_for(window), launcher_->window());
  // The title can be null, and a std::string must not be built from a null pointer.
  auto title = [&] { return std::string(gtk_window_get_title(window) ? gtk_window_get_title(window) : ""); };
  EXPECT_TRUE(run_until([&] { return title() == "Picker"; })) << title();
  // Measures the web view and not the window, as width and height in window.open() give the size
  // of the page area. It is polled because the layout can settle after the page has loaded.
  EXPECT_TRUE(run_until([&] {
    return gtk_widget_get_allocated_width(GTK_WIDGET(view)) == 500 &&
           gtk_widget_get_allocated_height(GTK_WIDGET(view)) == 400;
  })) << gtk_widget_get_allocated_width(GTK_WIDGET(view))
      << "x" << gtk_widget_get_allocated_height(GTK_WIDGET(view));
  EXPECT_EQ(eval_in(view, "return window.opener !== null;"), true);

  // The user's click on the plain link: the sign-in leaves for another
  // site and comes back, all inside the popup.
  click_window(window, 250, 200);
  ASSERT_TRUE(other.wait_for_request("/signin"));
  ASSERT_TRUE(server_.wait_for_request("/filled"));
  // Being the last request, it also shows that nothing was fetched after the value had been handed
  // over.
  EXPECT_EQ(server_.requests().back().path, "/filled?chosen");
  EXPECT_TRUE(run_until([&] { return popups().shown().empty(); })) << "window.close() left the popup open";
  EXPECT_EQ(frames(), std::vector<std::string>{origin});
  EXPECT_TRUE(opened_.empty());
}

TEST_F(PopupTest, APopupPageCannotReachTheShell) {
  std::string report;
  server_.page("/probe", kProbePage);
  server_.handle("/report", [&](SoupServerMessage* message, const std::string&) {
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    GBytesPtr bytes(soup_message_body_flatten(body));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    report.assign(data ? data : "", size);
    soup_server_message_set_status(message, 204, nullptr);
  });

  launcher_->click(300, row(3));
  ASSERT_TRUE(server_.wait_for_request("/report"));
  ASSERT_EQ(popups().shown().size(), 1u);
  WebKitWebView* view = popups().shown()[0].view;

  const Json log = Json::parse(report);
  std::string all;
  for (const auto& line : log) all += line.get<std::string>() + "\n";
  EXPECT_NE(all.find("shell undefined\n"), std::string::npos) << all;
  // No channel of the shell's module, and no message handler at all.
  EXPECT_NE(all.find("channel undefined undefined\n"), std::string::npos) << all;
  EXPECT_NE(all.find("opener true\n"), std::string::npos) << all;
  EXPECT_NE(all.find("opener blocked"), std::string::npos) << all;
  // Whatever handler it could see refused it, and it learnt no address.
  for (const auto& line : log) {
    const std::string text = line.get<std::string>();
    if (text.starts_with("reply ")) {
      EXPECT_NE(text.find("call refused"), std::string::npos) << text;
    }
  }
  EXPECT_EQ(all.find(kServer), std::string::npos) << all;
  EXPECT_EQ(home_.stored_address(), kServer);

  // Nor may it become a document of the launcher's origin. No marker: a
  // refused navigation ends with no event, and one let through commits later.
  settle();
  EXPECT_STREQ(webkit_web_view_get_uri(view), (server_.origin() + "/probe").c_str());
  EXPECT_EQ(eval_in(view, "return [typeof __SHELL__, location.origin];"), Json::array({"undefined", server_.origin()}));
  EXPECT_EQ(launcher_->eval("return typeof __SHELL__.core.invoke;"), "function");
}

TEST_F(PopupTest, WindowOpenWithoutAUserActionOpensNothing) {
  server_.page("/auto", R"HTML(<!DOCTYPE html><body style="margin:0"><title>auto</title>
<div style="height:100vh" onclick="window.open('/opened-plain')">open</div><script>
window.addEventListener('load', () => setTimeout(() => {
  const popup = window.open('/auto-popup', 'auto', 'width=300,height=300');
  const tab = window.open('/auto-tab');
  fetch('/auto-result?' + [popup === null, tab === null].join(','));
}, 50));
</script>)HTML");
  launcher_->eval("document.getElementById('iframe-tab-1').src = " + Json(server_.origin() + "/auto").dump() + ";");
  ASSERT_TRUE(server_.wait_for_request("/auto-result"));
  EXPECT_EQ(server_.requests().back().path, "/auto-result?true,true");
  // A window that the user's click opens comes the same way after them.
  launcher_->click(300, row(0));
  ASSERT_TRUE(launcher_->wait_for("document.querySelectorAll('.app-iframe').length >= 2"));
  EXPECT_TRUE(popups().shown().empty());
  EXPECT_EQ(frames(), (std::vector<std::string>{server_.origin() + "/auto", server_.origin() + "/opened-plain"}));
  EXPECT_EQ(server_.count_requests("/auto-popup") + server_.count_requests("/auto-tab"), 0u);
}

TEST_F(PopupTest, PlainMailAndPhoneLinksGoToTheSystemsHandler) {
  launcher_->click(300, row(5));
  launcher_->click(300, row(6));
  // The mail link again: handed on after whatever the phone link did.
  launcher_->click(300, row(5));
  ASSERT_TRUE(run_until([&] { return opened_.size() >= 3; }));
  EXPECT_EQ(opened_,
            (std::vector<std::string>{"mailto:office@example.org", "tel:+48221234567", "mailto:office@example.org"}));
  EXPECT_EQ(frames().size(), 1u);
}

TEST_F(PopupTest, TheContextMenusNewWindowItemOpensATab) {
  // Notes where the item is, and lets the menu show.
  struct Menu {
    // Stays -1 until the menu has been built with the item in it, so it also serves as the signal
    // that the menu came up.
    int position = -1;
  } menu;
  const gulong handler = g_signal_connect(
      launcher_->web_view(), "context-menu",
      G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* items, GdkEvent*, WebKitHitTestResult*, gpointer data) {
        // A lambda passed as a C callback cannot capture, so the result travels through the user
        // data pointer.
        auto* found = static_cast<Menu*>(data);
        const guint count = webkit_context_menu_get_n_items(items);
        for (guint i = 0; i < count; ++i) {
          WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(items, i);
          // Compares the stock action and not the label, which depends on the language.
          if (webkit_context_menu_item_get_stock_action(item) == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW) {
            found->position = static_cast<int>(i);
          }
        }
        // FALSE lets WebKit go on and show the menu, which the key presses below need.
        return FALSE;
      }),
      &menu);
  launcher_->click(300, row(4), 3);
  ASSERT_TRUE(run_until([&] { return menu.position >= 0; }));
  // The first Down only selects the first item, so position 0 takes one press and position 1 takes
  // two; Return then activates the selection.
  std::vector<std::string> keys(static_cast<std::size_t>(menu.position) + 1, "Down");
  keys.push_back("Return");
  std::vector<std::string> arguments{"key", "--delay", "100"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  // Calls xdotool without naming a window, so the keys go to whatever holds the keyboard, here the
  // open menu.
  run_command([&] {
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
  }());
  EXPECT_TRUE(launcher_->wait_for("document.querySelectorAll('.app-iframe').length === 2"));
  EXPECT_EQ(frames(), (std::vector<std::string>{server_.origin(), server_.origin() + "/clicked"}));
  EXPECT_TRUE(popups().shown().empty());
  // The handler points at the local menu, so it must be gone before that variable is.
  g_signal_handler_disconnect(launcher_->web_view(), handler);
}

}  // namespace
}  // namespace morv::e2e

// The keyboard focus: keys typed after the shown tab changes reach the
// newly shown tab and never a hidden one, each tab gets its focused element
// back, and the alert overlay holds the keyboard while it is shown. A page
// that moves its elements about or sends focus events of its own disturbs
// none of it, and the web processes write no GLib warning meanwhile.

#include <unistd.h>

#include "page_fixture.h"

namespace morv::e2e::page {
namespace {

constexpr const char* kServer = "127.0.0.21";

// A server page with one field in a form, a link that opens a new window
// and a body that reports clicks to the server. It tells the launcher what
// has the focus in it when asked, and takes the focus into its field on
// request, as a page's own script may.
std::string form_page(const std::string& name, const std::string& form) {
  return R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><title>)HTML" + name + R"HTML(</title></head>
<body style="margin:0;height:100vh" onclick="if (event.target === document.body) fetch('/clicked?from=' + NAME)">
)HTML" + form +
         R"HTML(<input id="field" name="field" style="position:absolute;left:10px;top:10px;width:300px;height:30px">
</form>
<a id="open" target="_blank" href="/" style="position:absolute;left:10px;top:60px">open</a>
<script>
const NAME = )HTML" +
         Json(name).dump() + R"HTML(;
window.addEventListener('message', (event) => {
  if (!event.data || typeof event.data !== 'object') return;
  if (event.data.grab) document.getElementById('field').focus();
  if (event.data.report === undefined) return;
  const a = document.activeElement;
  top.postMessage({ type: 'REPORT', seq: event.data.report, name: NAME, active: a ? (a.id || a.tagName) : null,
                    hasFocus: document.hasFocus(), value: document.getElementById('field').value }, '*');
});
window.addEventListener('load', () => top.postMessage({ type: 'READY', href: location.href }, '*'));
</script></body></html>)HTML";
}

// A page that plays tricks on what keeps a hidden tab's focused element,
// each on request: it moves elements into a frame of its own origin while
// their focus events are on the way and then removes or navigates that
// frame, sends focus events of its own, and removes or replaces what had
// the focus. It answers reports as form_page does.
constexpr const char* kTricksPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>tricks</title></head><body style="margin:0;height:100vh">
<input id="field" style="position:absolute;left:10px;top:10px;width:300px;height:30px">
<input id="decoy" style="position:absolute;left:10px;top:60px;width:300px;height:30px">
<script>
// In a function: the page writes itself again into the same global object.
(() => {
const field = document.getElementById('field');
const decoy = document.getElementById('decoy');
const loaded = (frame) => new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
async function subFrame() {
  const frame = document.createElement('iframe');
  frame.src = '/sub';
  document.body.appendChild(frame);
  await loaded(frame);
  return frame;
}
function input() {
  const element = document.createElement('input');
  document.body.appendChild(element);
  return element;
}
// Moves `element` into `frame` as soon as a focusin aimed at it sets out,
// so that the listeners of this document on its way see it in the frame.
function moveOnTheWay(element, frame) {
  const move = (event) => {
    if (event.target !== element) return;
    window.removeEventListener('focusin', move, true);
    frame.contentDocument.body.appendChild(element);
  };
  window.addEventListener('focusin', move, true);
}
// An element that this document's listeners saw in `frame`, by a focus
// event of the page's own and by one of the engine's, and that then has
// the focus here.
function focusAfterAVisit(frame) {
  const element = input();
  moveOnTheWay(element, frame);
  element.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
  document.body.appendChild(element);
  moveOnTheWay(element, frame);
  element.focus();
  document.body.appendChild(element);
  element.focus();
}
async function renavigate(frame) {
  const done = loaded(frame);
  frame.contentWindow.location.replace('/sub?' + Math.random());
  await done;
}
function fakeEvents() {
  for (const target of [decoy, document.body, document, window]) {
    for (const type of ['focusin', 'focus', 'focusout', 'blur']) {
      target.dispatchEvent(new FocusEvent(type, { bubbles: true, relatedTarget: decoy }));
      target.dispatchEvent(new Event(type, { bubbles: true }));
    }
  }
}
const tricks = {
  async movedFrameRemoved() {
    const frame = await subFrame();
    focusAfterAVisit(frame);
    frame.remove();
  },
  async movedFrameNavigated() {
    const frame = await subFrame();
    focusAfterAVisit(frame);
    await renavigate(frame);
  },
  async fakeEvents() {
    fakeEvents();
  },
  async focusedRemoved() {
    const element = input();
    element.focus();
    element.remove();
    fakeEvents();
  },
  async focusedAdoptedFrameNavigated() {
    const frame = await subFrame();
    const element = input();
    element.focus();
    frame.contentDocument.body.appendChild(element);
    await renavigate(frame);
    fakeEvents();
    frame.remove();
  },
  async documentRewritten() {
    const element = input();
    element.focus();
    const html = document.documentElement.outerHTML;
    document.open();
    document.write('<!DOCTYPE html>' + html);
    document.close();
  },
};
window.addEventListener('message', async (event) => {
  const data = event.data;
  if (!data || typeof data !== 'object') return;
  if (data.trick) {
    await tricks[data.trick]();
    top.postMessage({ type: 'TRICKED', seq: data.seq }, '*');
  }
  if (data.report === undefined) return;
  const a = document.activeElement;
  top.postMessage({ type: 'REPORT', seq: data.report, name: 'tricks', active: a ? (a.id || a.tagName) : null,
                    hasFocus: document.hasFocus(), value: field.value }, '*');
});
window.addEventListener('load', () => top.postMessage({ type: 'READY', href: location.href }, '*'));
})();
</script></body></html>)HTML";

class PageFocus : public testing::Test {
 protected:
  void SetUp() override {
    // Every load of the start page is a page of its own name: p1, p2, ...
    http_.handle("/", [this](SoupServerMessage* message, const std::string&) {
      const std::string name = "p" + std::to_string(++pages_);
      const std::string html = form_page(name, "<form method='post' action='/submit?from=" + name + "'>");
      soup_server_message_set_status(message, 200, nullptr);
      soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_COPY, html.data(), html.size());
    });
    // A submitted form leaves its page as it is.
    http_.handle("/submit", [](SoupServerMessage* message, const std::string&) {
      soup_server_message_set_status(message, 204, nullptr);
    });
    http_.page("/invoice-form", form_page("invoices", "<form method='get' action='/invoice'>"));
    http_.file("/invoice", "application/pdf", "%PDF-1.4\n",
               {{"Content-Disposition", "attachment; filename=\"invoice.pdf\""}});
    http_.page("/tricks", kTricksPage);
    http_.page("/sub", "<!DOCTYPE html><title>sub</title><body></body>");
  }

  // The web processes write every GLib warning and critical to this
  // process's standard error; none may appear, whatever a page does.
  void TearDown() override { EXPECT_EQ(glib_complaints(stderr_.stop()), std::vector<std::string>{}); }

  void start(bool with_address = true) {
    if (with_address) home_.store_address(http_.address());
    life_ = std::make_unique<Life>(home_);
    if (!with_address) return;
    ASSERT_TRUE(life_->wait_workspace());
    ASSERT_TRUE(life_->wait_ready("tab-1"));
  }

  Life& life() { return *life_; }
  Launcher& launcher() { return life_->launcher(); }

  // What has the focus in the page of tab `tab`, its name and its field's text.
  Json report(const std::string& tab) { return frame_report(life(), tab, ++seq_); }
  std::string name_of(const std::string& tab) { return report(tab)["name"].get<std::string>(); }
  std::string shown() { return life().active_tab(); }

  // A real click into the field of the shown tab's page, past its text.
  // Never twice at one spot: two quick clicks there would be a double
  // click, which selects the field's word.
  void click_field() { launcher().click(160 + 40 * (field_clicks_++ % 2), 32 + 25); }

  std::size_t submits(const std::string& name) {
    std::size_t n = 0;
    for (const auto& request : http_.requests()) n += request.path == "/submit?from=" + name;
    return n;
  }

  StderrCapture stderr_;
  TestHome home_;
  LoopbackServer http_{kServer};
  int pages_ = 0;
  int seq_ = 0;
  int field_clicks_ = 0;
  std::unique_ptr<Life> life_;
};

TEST_F(PageFocus, KeysReachOnlyTheTabThatIsShown) {
  start();
  click_field();
  launcher().keys({"a"});
  ASSERT_TRUE(life().wait_for("true"));
  ASSERT_EQ(report("tab-1")["value"], "a");

  // Each way of showing another tab, and the tab shown afterwards.
  struct Way {
    const char* what;
    std::function<void()> act;
    const char* to;
  };
  auto keys = [&](std::vector<std::string> names) { return [&, names] { launcher().keys(names); }; };
  auto click = [&](std::string selector) { return [&, selector] { life().real_click(selector); }; };
  const Way ways[] = {
      {"ctrl+t", keys({"ctrl+t"}), "tab-2"},
      {"ctrl+Tab", keys({"ctrl+Tab"}), "tab-1"},
      {"a click on the tab", click("#btn-tab-2"), "tab-2"},
      {"the new-tab button", click(".new-tab-btn"), "tab-3"},
      {"ctrl+1", keys({"ctrl+1"}), "tab-1"},
      {"ctrl+9", keys({"ctrl+9"}), "tab-3"},
      {"ctrl+shift+Tab", keys({"ctrl+shift+Tab"}), "tab-2"},
      {"a link that opens a tab", [&] { launcher().click(20, 32 + 68); }, "tab-4"},
      {"ctrl+w on the shown tab", keys({"ctrl+w"}), "tab-3"},
      {"ctrl+2", keys({"ctrl+2"}), "tab-2"},
      {"a click on the shown tab's close control", click("#btn-tab-2 .tab-close"), "tab-3"},
      {"ctrl+Page_Up", keys({"ctrl+Page_Up"}), "tab-1"},
  };
  std::map<std::string, std::string> values{{"p1", "a"}};
  // What has the focus in each tab's page when it is shown again.
  std::map<std::string, std::string> focused{{"tab-1", "field"}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    const std::string from = shown();
    const std::string from_name = name_of(from);
    const std::size_t from_posts = submits(from_name);
    way.act();
    ASSERT_TRUE(
        life().wait_for("document.querySelector('.tab.active') && "
                        "document.querySelector('.tab.active').id === " +
                        js(std::string("btn-") + way.to)));
    ASSERT_TRUE(life().wait_ready(way.to));
    const std::string to_name = name_of(way.to);
    const std::string to_focused = focused.contains(way.to) ? focused[way.to] : "BODY";
    const bool to_field = to_focused == "field";
    // The click on the page's link took the focus from its field, to the
    // link or to the page itself.
    if (std::string(way.what) == "a link that opens a tab") focused[from] = "link";

    // The newly shown page has the focus, where it had it when it was left.
    const Json now = report(way.to);
    EXPECT_EQ(now["hasFocus"], true) << now;
    if (to_focused == "link") {
      EXPECT_TRUE(now["active"] == "open" || now["active"] == "BODY") << now;
    } else {
      EXPECT_EQ(now["active"], to_focused) << now;
    }
    EXPECT_EQ(life().eval("return document.activeElement.id;"), std::string("iframe-") + way.to);

    const std::size_t to_posts = submits(to_name);
    // Enter on the link would open a tab, rightly.
    launcher().keys(to_focused == "link" ? std::vector<std::string>{"k"} : std::vector<std::string>{"k", "Return"});
    if (to_field) {
      // Enter submitted the shown page's form: the keys before it went there too.
      values[to_name] += "k";
      EXPECT_TRUE(run_until([&] { return submits(to_name) == to_posts + 1; })) << "Enter in the shown field";
    } else {
      // Put the focus into the field of this tab too, for its next return;
      // once the key typed there shows, the keys before it have gone where
      // they went.
      click_field();
      launcher().keys({"b"});
      values[to_name] += "b";
      EXPECT_TRUE(run_until([&] { return report(way.to)["value"] == values[to_name]; }));
      focused[way.to] = "field";
    }
    EXPECT_EQ(report(way.to)["value"], values[to_name]);
    EXPECT_EQ(submits(from_name), from_posts) << "a request from the page that was left";
    if (life().eval("return !!document.getElementById(" + js("iframe-" + from) + ");") == true) {
      EXPECT_EQ(report(from)["value"], values[from_name]) << from;
      EXPECT_EQ(report(from)["hasFocus"], false) << from;
    }
  }
}

TEST_F(PageFocus, RestoredTabsLeaveTheKeysToTheMainTab) {
  start();
  life().seed_saved(saved_list({{"one", http_.origin() + "/"}, {"two", http_.origin() + "/"}}));
  life().reload();
  ASSERT_TRUE(life().wait_workspace());
  for (const char* tab : {"tab-1", "tab-2", "tab-3"}) ASSERT_TRUE(life().wait_ready(tab)) << tab;
  EXPECT_EQ(shown(), "tab-1");
  EXPECT_EQ(life().eval("return document.activeElement.id;"), "iframe-tab-1");
  EXPECT_EQ(report("tab-1")["hasFocus"], true);
  for (const char* tab : {"tab-2", "tab-3"}) EXPECT_EQ(report(tab)["hasFocus"], false) << tab;
}

TEST_F(PageFocus, TheAlertHoldsTheKeyboardForEachOfItsCauses) {
  // A refused address, with the focus in the address field.
  start(false);
  life().real_click("#serverIp");
  launcher().keys({"h", "t", "t", "p", "colon", "slash", "slash", "x"});
  ASSERT_TRUE(life().wait_for("document.getElementById('serverIp').value === 'http://x'"));
  for (const char* key : {"Return", "Escape", "space"}) {
    SCOPED_TRACE(key);
    life().eval("saveAndConnect();");
    ASSERT_TRUE(life().wait_for("!document.getElementById('customAlertOverlay').classList.contains('hidden')"));
    EXPECT_EQ(life().eval("return document.activeElement.textContent;"), "OK");
    launcher().keys({key});
    ASSERT_TRUE(life().wait_for("document.getElementById('customAlertOverlay').classList.contains('hidden')"));
    EXPECT_EQ(life().eval("return document.activeElement.id;"), "serverIp");
  }
  launcher().keys({"y"});
  EXPECT_TRUE(life().wait_for("document.getElementById('serverIp').value === 'http://xy'"));
  EXPECT_EQ(home_.stored_address(), std::nullopt);
}

TEST_F(PageFocus, TheTabCapAlertKeepsKeysAndClicksFromTheWorkspace) {
  start();
  life().eval("for (let i = 0; i < 9; i++) openNewTab(); switchTab('tab-1');");
  for (int n = 2; n <= 10; ++n) ASSERT_TRUE(life().wait_ready("tab-" + std::to_string(n)));
  click_field();
  launcher().keys({"a"});
  ASSERT_TRUE(life().wait_for("true"));
  ASSERT_EQ(report("tab-1")["value"], "a");
  const std::string name = name_of("tab-1");
  const std::size_t requests = http_.requests().size();
  // What reaches the launcher's document while the alert holds the keyboard.
  life().eval(
      "window.__held = []; addEventListener('keydown', (e) => __held.push(e.key), true);"
      "addEventListener('mousedown', () => __held.push('mousedown'), true);");

  for (const char* key : {"Return", "Escape"}) {
    SCOPED_TRACE(key);
    launcher().keys({"ctrl+t"});
    ASSERT_TRUE(life().wait_for("!document.getElementById('customAlertOverlay').classList.contains('hidden')"));
    // Neither the window's shortcuts nor typing act behind the alert, not
    // even after the framed page took the focus back by itself.
    life().eval("addEventListener('blur', () => __held.push('blur'), { once: true });" + frame_window("tab-1") +
                ".postMessage({ grab: true }, '*');");
    ASSERT_TRUE(life().wait_for("__held.includes('blur') && document.activeElement === alertButton()"));
    life().eval("__held = [];");
    launcher().keys({"z", "ctrl+w", "ctrl+Tab", "ctrl+2", "Tab", "z"});
    // A click on the veil, over the framed page.
    launcher().click(600, 400);
    // The alert got the last key and the click: whatever the others did is done.
    ASSERT_TRUE(life().wait_for("__held.filter((k) => k === 'z').length === 2 && __held.includes('mousedown')"))
        << life().eval("return __held;").dump();
    EXPECT_EQ(life().tab_ids().size(), 10u);
    EXPECT_EQ(shown(), "tab-1");
    EXPECT_EQ(life().alert(), "At most 10 tabs can be open.");
    EXPECT_EQ(life().eval("return document.activeElement.textContent;"), "OK");

    launcher().keys({key});
    ASSERT_TRUE(life().wait_for("document.getElementById('customAlertOverlay').classList.contains('hidden')"));
    const Json now = report("tab-1");
    EXPECT_EQ(now["active"], "field") << now;
    EXPECT_EQ(now["hasFocus"], true) << now;
    EXPECT_EQ(now["value"], "a") << now;
    EXPECT_EQ(http_.requests().size(), requests) << http_.requests().back().path;
  }
  launcher().keys({"b"});
  EXPECT_TRUE(run_until([&] { return report("tab-1")["value"] == "ab"; }, 5s));
  EXPECT_EQ(submits(name), 0u);
}

TEST_F(PageFocus, EnterKeepsGoingToThePageWhileADownloadNoticeShows) {
  start();
  launcher().main_window().downloads().set_folder(home_.root() + "/Downloads");
  life().eval("document.getElementById('iframe-tab-1').src = " + js(http_.origin() + "/invoice-form") + ";");
  ASSERT_TRUE(
      life().wait_for("__probe.some((p) => p.data && p.data.type === 'READY' && "
                      "p.data.href.endsWith('/invoice-form'))"));
  click_field();
  std::size_t count = 0;
  std::string typed;
  for (const char* file : {"invoice.pdf", "invoice (1).pdf"}) {
    SCOPED_TRACE(file);
    // Enter in the page's own field submits its form: the download. The
    // notice takes no key: the next Enter is the page's again.
    launcher().keys({"Return"});
    ASSERT_TRUE(life().wait_for("[...document.querySelectorAll('.download-notice p')].some((p) => p.textContent === " +
                                js(std::string("Downloaded: ") + file) + ")"));
    ++count;
    // A key after it reaches the page's field: the Enter went nowhere else.
    launcher().keys({"x"});
    typed += "x";
    EXPECT_TRUE(run_until([&] { return report("tab-1")["value"] == typed; }));
    EXPECT_EQ(http_.count_requests("/invoice"), count);
    const Json now = report("tab-1");
    EXPECT_EQ(now["active"], "field") << now;
    EXPECT_EQ(now["hasFocus"], true) << now;
  }
  EXPECT_EQ(read_file(home_.root() + "/Downloads/invoice (2).pdf"), std::nullopt);
}

TEST_F(PageFocus, APageThatMovesOrFakesItsFocusHarmsNothing) {
  start();
  life().eval("window.__life = 'first';");
  const auto processes = descendants_named(getpid(), "WebKitWebProces");
  ASSERT_FALSE(processes.empty());
  life().eval("openTab('tricks', " + js(http_.origin() + "/tricks") + ", true, false);");
  ASSERT_TRUE(life().wait_ready("tab-2"));

  struct Trick {
    const char* name;
    bool while_hidden;
    // What has the focus when the tab is shown again; empty where the trick
    // itself took it away.
    const char* focused;
  };
  const Trick tricks[] = {
      {"movedFrameRemoved", false, ""},             // focused after a visit to a frame that goes
      {"movedFrameNavigated", false, ""},           // the frame's document replaced
      {"fakeEvents", false, "field"},               // the page's own focus events, shown
      {"fakeEvents", true, "field"},                // and hidden
      {"focusedRemoved", false, ""},                // the focused element taken out
      {"focusedAdoptedFrameNavigated", false, ""},  // moved to a frame whose document goes
      {"documentRewritten", false, ""},             // document.open() on the page
      {"fakeEvents", false, "field"},               // in the page it wrote
      {"fakeEvents", true, "field"},
  };

  int round = 0;
  for (const Trick& trick : tricks) {
    SCOPED_TRACE(trick.name + std::string(trick.while_hidden ? " while hidden" : " while shown"));
    ASSERT_EQ(shown(), "tab-2");
    click_field();
    ASSERT_TRUE(run_until([&] { return report("tab-2")["active"] == "field"; }, 5s));
    auto play = [&] {
      const std::string seq = std::to_string(++seq_);
      life().eval(frame_window("tab-2") + ".postMessage({ trick: " + js(trick.name) + ", seq: " + seq + " }, '*');");
      ASSERT_TRUE(
          life().wait_for("__probe.some((p) => p.data && p.data.type === 'TRICKED' && p.data.seq === " + seq + ")"));
    };
    // Away and back by keys and by clicks on the tab bar, in turn.
    const bool by_keys = round++ % 2 == 0;
    if (!trick.while_hidden) play();
    if (by_keys) {
      launcher().keys({"ctrl+Tab"});
    } else {
      life().real_click("#btn-tab-1");
    }
    ASSERT_TRUE(life().wait_for("document.querySelector('.tab.active').id === 'btn-tab-1'"));
    if (trick.while_hidden) play();
    if (by_keys) {
      launcher().keys({"ctrl+Tab"});
    } else {
      life().real_click("#btn-tab-2");
    }
    ASSERT_TRUE(life().wait_for("document.querySelector('.tab.active').id === 'btn-tab-2'"));
    const Json now = report("tab-2");
    EXPECT_EQ(now["hasFocus"], true) << now;
    if (*trick.focused) {
      EXPECT_EQ(now["active"], std::string(trick.focused)) << now;
    }
  }

  // The focus still comes back after all that, and nothing crashed: the
  // launcher page lives on and the same web processes serve it.
  click_field();
  launcher().keys({"a"});
  ASSERT_TRUE(run_until([&] { return report("tab-2")["value"] == "a"; }, 5s));
  launcher().keys({"ctrl+Tab"});
  ASSERT_TRUE(life().wait_for("document.querySelector('.tab.active').id === 'btn-tab-1'"));
  launcher().keys({"ctrl+Tab"});
  ASSERT_TRUE(life().wait_for("document.querySelector('.tab.active').id === 'btn-tab-2'"));
  launcher().keys({"b"});
  EXPECT_TRUE(run_until([&] { return report("tab-2")["value"] == "ab"; }, 5s));
  EXPECT_EQ(life().eval("return window.__life;"), "first");
  EXPECT_EQ(descendants_named(getpid(), "WebKitWebProces"), processes);
}

}  // namespace
}  // namespace morv::e2e::page

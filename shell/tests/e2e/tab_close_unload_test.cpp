// Closing a tab asks the page's own leave-page question, as leaving it by a
// link does: "Stay" keeps the tab and everything about it, "Leave" closes
// it. A page that asks nothing, or that the user has not used, closes at
// once; a looping handler holds the launcher only for a bounded time; and
// neither a tab page nor a page nested in it can close a tab by itself.
// The user's server is on the test network, as on the user's own.

#include <utility>

#include "page_fixture.h"

namespace morv::e2e::page {
namespace {

constexpr const char* kServer = "192.0.2.2";
constexpr const char* kOther = "192.0.2.3";

// A text field at the top left; once something is typed into it the page
// asks before it is left. `handler` is the page's beforeunload handler,
// `extra` more markup. It reports its field and what has the focus.
std::string page(const std::string& handler, const std::string& extra = "") {
  return R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><title>editor</title></head>
<body style="margin:0;height:100vh">
<input id="cell" style="position:absolute;left:10px;top:10px;width:300px;height:30px">
)HTML" + extra +
         R"HTML(
<script>
let dirty = false;
document.getElementById('cell').addEventListener('focus', () => top.postMessage({ type: 'FOCUSED' }, '*'));
document.getElementById('cell').addEventListener('input', (event) => {
  dirty = true;
  top.postMessage({ type: 'TYPED', value: event.target.value }, '*');
});
window.addEventListener('beforeunload', (event) => { )HTML" +
         handler + R"HTML( });
window.addEventListener('message', (event) => {
  if (!event.data || event.data.report === undefined) return;
  top.postMessage({ type: 'REPORT', seq: event.data.report, value: document.getElementById('cell').value }, '*');
});
window.addEventListener('load', () => top.postMessage({ type: 'READY', href: location.href }, '*'));
</script></body></html>)HTML";
}

constexpr const char* kAsksWhenEdited = "if (dirty) { event.preventDefault(); event.returnValue = ''; }";
constexpr const char* kAsksAlways = "event.preventDefault(); event.returnValue = '';";
constexpr const char* kLoops = "navigator.sendBeacon('/looping'); for (;;) {}";

// A click anywhere runs a handler for 3 s, which then reports.
constexpr const char* kSlowClick = R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0"><div id="work" style="height:100vh"></div><script>
document.getElementById('work').addEventListener('click', () => {
  const started = Date.now();
  while (Date.now() - started < 3000) {}
  top.postMessage({ type: 'WORKED' }, '*');
});
window.addEventListener('load', () => top.postMessage({ type: 'READY', href: location.href }, '*'));
</script></body></html>)HTML";

std::string nesting(const std::string& url) {
  return "<iframe id='nested' src='" + url +
         "' style='position:absolute;left:10px;top:60px;width:400px;height:80px'>"
         "</iframe>";
}

// Tries every way that a page has to send the launcher's own requests and
// reports: the events' names on everything it can reach, and messages. The
// page of the tab then leaves for an empty document of its own.
constexpr const char* kForger = R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<script>
function forge() {
  const names = ['morv-tab-close', 'morv-tab-closed', 'morv-tab-reload', 'morv-tab-print', 'beforeunload',
                 'DOMContentLoaded', 'keydown', 'focus'];
  const targets = [window, document, document.documentElement, document.body];
  for (const frame of document.querySelectorAll('iframe')) targets.push(frame);
  for (const target of targets) {
    for (const name of names) {
      target.dispatchEvent(new Event(name, { bubbles: true }));
      target.dispatchEvent(new CustomEvent(name, { bubbles: true, detail: 'about:blank' }));
    }
  }
  let reached = [];
  for (const [what, get] of [['parent.document', () => parent.document], ['top.document', () => top.document],
                             ['frameElement', () => window.frameElement]]) {
    try { if (get()) reached.push(what); } catch (error) { }
  }
  for (const name of names) top.postMessage({ type: name }, '*');
  return reached;
}
window.addEventListener('message', (event) => {
  if (!event.data || !event.data.forge) return;
  const reached = forge();
  top.postMessage({ type: 'FORGED', reached, where: location.href }, '*');
  // Past the time that the engine counts it the user's action still.
  if (event.data.leave) setTimeout(() => { location.href = 'about:blank'; }, 1100);
});
window.addEventListener('load', () => top.postMessage({ type: 'READY', href: location.href }, '*'));
</script></body></html>)HTML";

class TabCloseUnload : public testing::Test {
 protected:
  void SetUp() override {
    http_.page("/", kRelayPage);
    http_.page("/edited", page(kAsksWhenEdited));
    http_.page("/always", page(kAsksAlways));
    http_.page("/loops", page(kLoops));
    http_.page("/nest-loops", page("", nesting(other_.origin() + "/loops")));
    other_.page("/loops", page(kLoops));
    http_.page("/slow-click", kSlowClick);
    http_.page("/nest-same", page("", nesting(http_.origin() + "/edited")));
    http_.page("/nest-other", page("", nesting(other_.origin() + "/edited")));
    other_.page("/edited", page(kAsksWhenEdited));
    http_.page("/forger", std::string(kForger) + nesting(other_.origin() + "/forger"));
    other_.page("/forger", kForger);
    home_.store_address(http_.address());
    life_ = std::make_unique<Life>(home_);
    ASSERT_TRUE(life_->wait_workspace());
    ASSERT_TRUE(life_->wait_ready("tab-1"));
  }

  void TearDown() override { EXPECT_EQ(glib_complaints(stderr_.stop()), std::vector<std::string>{}); }

  Life& life() { return *life_; }
  Launcher& launcher() { return life_->launcher(); }

  // Opens `path` in a new tab as the user would have it: saved, shown.
  std::string open(const std::string& path) {
    life().eval("openTab('editor', " + js(http_.origin() + path) + ", true, true);");
    const std::string tab = life().tab_ids().back();
    EXPECT_TRUE(life().wait_ready(tab));
    return tab;
  }

  // Types into the field of the shown tab's page, or of the page nested in it.
  void edit(const std::string& tab, bool nested) {
    const Json box = life().eval("const r = document.getElementById(" + js("iframe-" + tab) +
                                 ").getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top)];");
    launcher().click(box[0].get<int>() + 160 + (nested ? 10 : 0), box[1].get<int>() + 25 + (nested ? 60 : 0));
    const std::string from = js(nested ? "nested:" + tab : tab);
    ASSERT_TRUE(life().wait_for("__probe.some((p) => p.data && p.data.type === 'FOCUSED' && p.from === " + from + ")"));
    launcher().keys({"e", "d", "i", "t"});
    ASSERT_TRUE(
        life().wait_for("__probe.some((p) => p.data && p.data.type === 'TYPED' && p.data.value === 'edit' && "
                        "p.from === " +
                        js(nested ? "nested:" + tab : tab) + ")"));
  }

  Json report(const std::string& window) { return window_report(life(), window, ++seq_); }

  void close(const std::string& tab, bool by_key) {
    if (by_key) {
      launcher().keys({"ctrl+w"});
    } else {
      life().real_click("#btn-" + tab + " .tab-close");
    }
  }

  bool gone(const std::string& tab, std::chrono::milliseconds timeout = 20s) {
    return life().wait_for("!document.getElementById(" + js("btn-" + tab) + ")", timeout);
  }

  // Waits for the leave-page question; nullptr when none came in `timeout`.
  GtkWidget* question(std::chrono::milliseconds timeout = 20s) {
    GtkWidget* dialog = nullptr;
    run_until([&] { return (dialog = shown_dialog()) != nullptr; }, timeout);
    return dialog;
  }

  StderrCapture stderr_;
  TestHome home_;
  LoopbackServer http_{kServer};
  LoopbackServer other_{kOther};
  std::unique_ptr<Life> life_;
  int seq_ = 0;
};

TEST_F(TabCloseUnload, StayKeepsTheTabAndItsSavedListLeaveClosesIt) {
  struct Case {
    const char* what;
    const char* path;
    bool nested;
    bool by_key;
    bool edit = true;
  };
  const Case cases[] = {
      {"the page's own question, ctrl+w", "/edited", false, true},
      {"the page's own question, the close control", "/edited", false, false},
      {"a nested page of the page's origin", "/nest-same", true, true},
      {"a page that asks even when unused", "/always", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tab = open(c.path);
    if (c.edit) edit(tab, c.nested);
    const Json saved = life().saved();
    const std::vector<std::string> tabs = life().tab_ids();

    close(tab, c.by_key);
    GtkWidget* dialog = question();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(property_of(dialog, "text"), http_.origin());
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), launcher().window());
    press_in_dialog(dialog, "Escape");  // stay
    ASSERT_TRUE(run_until([&] { return shown_dialog() == nullptr; }));
    // Nothing changed: the tab, its page with the user's edit, the saved list.
    EXPECT_EQ(life().tab_ids(), tabs);
    EXPECT_EQ(life().active_tab(), tab);
    EXPECT_EQ(report(c.nested ? nested_window(tab) : frame_window(tab))["value"], c.edit ? "edit" : "");
    EXPECT_EQ(life().saved(), saved);
    if (c.edit) {
      // The keys still go where they went.
      launcher().keys({"x"});
      EXPECT_TRUE(
          life().wait_for("__probe.some((p) => p.data && p.data.type === 'TYPED' && p.data.value === 'editx')"));
    }

    close(tab, c.by_key);
    dialog = question();
    ASSERT_TRUE(dialog);
    press_in_dialog(dialog, "Return");  // leave
    ASSERT_TRUE(gone(tab));
    EXPECT_EQ(life().saved(), "[]");
    EXPECT_EQ(life().active_tab(), "tab-1");
  }
}

TEST_F(TabCloseUnload, APageThatAsksNothingClosesAtOnce) {
  // Asked nothing, or asking from a nested page of another origin (the
  // engine asks only for the tab page's own origin).
  struct Case {
    const char* what;
    const char* path;
    bool edit;
    bool nested;
  };
  const Case cases[] = {
      {"no question", "/", false, false},
      {"nothing edited", "/edited", false, false},
      {"a nested page of another origin", "/nest-other", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tab = open(c.path);
    if (c.edit) edit(tab, c.nested);
    launcher().keys({"ctrl+w"});
    ASSERT_TRUE(gone(tab, 5s));
    EXPECT_EQ(shown_dialog(), nullptr);
    EXPECT_EQ(life().saved(), "[]");
  }
}

// Holds the navigation that closes a tab, as a slow answer to the engine's
// question whether it may go ahead would, until release().
class HeldClose {
 public:
  explicit HeldClose(WebKitWebView* view) : view_(view) {
    handler_ = g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide), this);
  }
  ~HeldClose() {
    release();
    g_signal_handler_disconnect(view_, handler_);
  }
  HeldClose(const HeldClose&) = delete;
  HeldClose& operator=(const HeldClose&) = delete;

  bool held() const { return decision_ != nullptr; }
  void release() {
    if (decision_) webkit_policy_decision_use(decision_.get());
    decision_.reset();
  }

 private:
  static gboolean on_decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || !g_str_has_prefix(uri, "about:blank#")) return FALSE;
    static_cast<HeldClose*>(self)->decision_.reset(WEBKIT_POLICY_DECISION(g_object_ref(decision)));
    return TRUE;
  }

  WebKitWebView* view_;
  gulong handler_ = 0;
  GObjectPtr<WebKitPolicyDecision> decision_;
};

TEST_F(TabCloseUnload, ALoopingHandlerIsStoppedAndNoOtherScriptIs) {
  // The tab's own page loops, or a page of another site nested in it. The
  // loop starts with a beacon to the server, so the test knows when it runs.
  for (const char* path : {"/loops", "/nest-loops"}) {
    SCOPED_TRACE(path);
    const std::string tab = open(path);
    if (std::string(path) == "/nest-loops") {
      ASSERT_TRUE(life().wait_ready("nested:" + tab));
    }
    const std::string other = open("/slow-click");
    auto worked = [&](int times) {
      return life().wait_for("__probe.filter((p) => p.data && p.data.type === 'WORKED' && p.from === " + js(other) +
                             ").length === " + std::to_string(times));
    };
    const std::size_t beacons = http_.count_requests("/looping") + other_.count_requests("/looping");
    HeldClose hold(launcher().web_view());
    life().real_click("#btn-" + tab + " .tab-close");
    ASSERT_TRUE(run_until([&] { return hold.held(); }));
    // While the close is under way, a long click handler of the shown tab
    // and the launcher page's own long work run to their end.
    launcher().click(400, 400);
    EXPECT_TRUE(worked(1));
    EXPECT_EQ(life().eval("const end = Date.now() + 3000; while (Date.now() < end) {} return true;"), true);

    hold.release();
    const auto released = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        run_until([&] { return http_.count_requests("/looping") + other_.count_requests("/looping") > beacons; }));
    // The user clicks again while the closing page loops: that handler
    // runs, to its end, once the loop is stopped.
    launcher().click(400, 400);
    ASSERT_TRUE(gone(tab, 15s));
    EXPECT_LT(std::chrono::steady_clock::now() - released, 5s);
    EXPECT_TRUE(worked(2));
    EXPECT_EQ(life().active_tab(), other);
  }
  launcher().keys({"ctrl+t"});
  ASSERT_TRUE(life().wait_for("document.querySelectorAll('.tab').length === 4"));
}

// A tab closed as soon as its page has come, while the page still loads
// (an image of it is held back): Ctrl+W right after Ctrl+T. The close's
// navigation either stops the load, or the page's load event comes while
// the navigation waits for the shell's word; either way the tab goes (the
// page's own load event once made the close look like the page had gone
// elsewhere, and the tab stayed with the close's empty document).
TEST_F(TabCloseUnload, ATabClosedWhileItsPageStillLoadsCloses) {
  std::vector<SoupServerMessage*> held;
  http_.handle("/held.png", [&](SoupServerMessage* message, const std::string&) {
    soup_server_message_pause(message);
    held.push_back(message);
    // Answered, or given up by the engine: the message goes.
    for (const char* signal : {"finished", "disconnected"}) {
      g_signal_connect(message, signal, G_CALLBACK(+[](SoupServerMessage* gone, gpointer list) {
                         std::erase(*static_cast<std::vector<SoupServerMessage*>*>(list), gone);
                       }),
                       &held);
    }
  });
  auto answer_held = [&] {
    for (SoupServerMessage* message : std::exchange(held, {})) {
      soup_server_message_set_status(message, 404, nullptr);
      soup_server_message_unpause(message);
    }
  };
  http_.page("/loading", page("", "<img src='/held.png'>"));
  for (const bool loads_first : {false, true}) {
    SCOPED_TRACE(loads_first ? "the page loads before the close goes ahead" : "the close stops the load");
    life().eval("openTab('editor', " + js(http_.origin() + "/loading") + ", true, true);");
    const std::string tab = life().tab_ids().back();
    ASSERT_TRUE(run_until([&] { return !held.empty(); }));
    HeldClose hold(launcher().web_view());
    launcher().keys({"ctrl+w"});
    ASSERT_TRUE(run_until([&] { return hold.held(); }));
    if (loads_first) {
      answer_held();
      ASSERT_TRUE(life().wait_ready(tab));
    }
    hold.release();
    EXPECT_TRUE(gone(tab)) << life().eval("try { return " + frame_window(tab) +
                                          ".location.href; } catch (e) { return 'a page of the server'; }");
    answer_held();
  }
}

TEST_F(TabCloseUnload, NeitherATabPageNorAPageNestedInItCanCloseATab) {
  const std::string tab = open("/forger");
  const std::string other = open("/");
  life().click_tab(tab);
  ASSERT_TRUE(life().wait_ready("nested:" + tab));
  const Json saved = life().saved();
  const std::vector<std::string> tabs = life().tab_ids();
  life().eval(nested_window(tab) + ".postMessage({ forge: true }, '*');");
  ASSERT_TRUE(life().wait_for(
      "__probe.some((p) => p.data && p.data.type === 'FORGED' && p.from === " + js("nested:" + tab) + ")"));
  // The tab's page last, which then leaves for an empty document.
  life().eval("document.getElementById(" + js("iframe-" + tab) +
              ").addEventListener('load', () => { window.__left = true; }, { once: true });");
  life().eval(frame_window(tab) + ".postMessage({ forge: true, leave: true }, '*');");
  // The frame's next document has loaded: a close that the forgeries had
  // started would have loaded the close's own document first, and taken
  // the tab away at that load.
  ASSERT_TRUE(life().wait_for("window.__left === true"));
  EXPECT_EQ(life().eval("return __probe.filter((p) => p.data && p.data.type === 'FORGED').map((p) => p.data.reached);"),
            Json::parse("[[], []]"));
  EXPECT_EQ(life().tab_ids(), tabs);
  EXPECT_EQ(life().active_tab(), tab);
  EXPECT_EQ(life().saved(), saved);
  EXPECT_EQ(shown_dialog(), nullptr);
  // The user still closes it.
  launcher().keys({"ctrl+w"});
  ASSERT_TRUE(gone(tab, 5s));
  EXPECT_EQ(life().tab_ids(), (std::vector<std::string>{"tab-1", other}));
}

}  // namespace
}  // namespace morv::e2e::page

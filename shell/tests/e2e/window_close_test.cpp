// Closing the window through the window manager, as its close button does:
// while pages of some tabs would ask before they are left, one question
// names those tabs, in the page's language; "Stay" keeps the window and
// every tab as they were. A window whose pages ask nothing closes at once,
// a looping handler does not hold the close, and no page can answer or
// hide the question for another tab. The user's server is on the test
// network, as on the user's own. (Leaving, and the exit status, are proven
// with the real program in process_test.cpp.)

#include "page_fixture.h"

namespace morv::e2e::page {
namespace {

constexpr const char* kServer = "192.0.2.2";
constexpr const char* kOther = "192.0.2.3";

// A page whose script `leaving` sets up its leave-page handling. It tells
// the launcher when it has loaded, and reports on request the number it
// drew when it loaded, which tells whether it was loaded again. With
// `rename`, it names its tab so itself.
std::string page(const std::string& leaving, const std::string& rename = "", const std::string& extra = "") {
  const std::string title =
      rename.empty() ? "" : "parent.postMessage({ type: 'UPDATE_TITLE', title: " + js(rename) + " }, '*');";
  return R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><title>page</title></head><body>)HTML" + extra +
         R"HTML(<script>
const drawn = Math.random();
window.addEventListener('message', (event) => {
  if (!event.data || event.data.report === undefined) return;
  top.postMessage({ type: 'REPORT', seq: event.data.report, drawn }, '*');
});
window.addEventListener('load', () => { )HTML" +
         title + R"HTML( top.postMessage({ type: 'READY', href: location.href }, '*'); });
)HTML" + leaving +
         "\n</script></body></html>";
}

constexpr const char* kAsks = "addEventListener('beforeunload', (event) => { event.preventDefault(); });";
constexpr const char* kAsksNothing = "addEventListener('beforeunload', () => {});";
constexpr const char* kLoops = "addEventListener('beforeunload', () => { for (;;) {} });";

std::string button(GtkWidget* dialog, GtkResponseType response) {
  GtkWidget* widget = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  return widget ? gtk_button_get_label(GTK_BUTTON(widget)) : "";
}

class WindowCloseQuestion : public testing::Test {
 protected:
  void SetUp() override {
    http_.page("/", kRelayPage);
    http_.page("/asks", page(kAsks));
    http_.page("/asks-nothing", page(kAsksNothing));
    http_.page("/loops", page(kLoops));
    other_.page("/asks", page(kAsks));
    home_.store_address(http_.address());
  }

  void TearDown() override { EXPECT_EQ(glib_complaints(stderr_.stop()), std::vector<std::string>{}); }

  void start(std::vector<std::string> languages = {"en-US"}) {
    life_ = std::make_unique<Life>(home_, std::move(languages));
    ASSERT_TRUE(life_->wait_workspace());
    ASSERT_TRUE(life_->wait_ready("tab-1"));
  }

  Life& life() { return *life_; }
  Launcher& launcher() { return life_->launcher(); }

  // Opens `url` in a new tab titled `title`, saved and shown, and waits
  // until its page (and a page nested in it, with `nested`) has loaded.
  std::string open(const std::string& title, const std::string& url, bool nested = false) {
    life().eval("openTab(" + js(title) + ", " + js(url) + ", true, true);");
    const std::string tab = life().tab_ids().back();
    EXPECT_TRUE(life().wait_ready(tab));
    if (nested) {
      EXPECT_TRUE(life().wait_ready("nested:" + tab));
    }
    return tab;
  }

  // Closes the window through the window manager, as its close button does.
  void close_window() {
    launcher().xdotool({"windowactivate", "--sync", "{window}"});
    const std::string xid =
        std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(launcher().window()))));
    ASSERT_EQ(run_command({"wmctrl", "-i", "-c", xid}).status, 0);
  }

  // Waits for the window's question; nullptr when none came in `timeout`
  // (or the window went).
  GtkWidget* question(std::chrono::milliseconds timeout = 10s) {
    GtkWidget* dialog = nullptr;
    run_until([&] { return !life_->launcher().has_window() || (dialog = shown_dialog()) != nullptr; }, timeout);
    return dialog;
  }

  bool window_gone(std::chrono::milliseconds timeout) {
    return run_until([&] { return !life_->launcher().has_window(); }, timeout);
  }

  // The number that the page in `window` drew when it loaded.
  Json drawn(const std::string& window) {
    const Json report = window_report(life(), window, ++seq_);
    return report.is_object() ? report.value("drawn", Json()) : Json();
  }

  StderrCapture stderr_;
  TestHome home_;
  LoopbackServer http_{kServer};
  LoopbackServer other_{kOther};
  std::unique_ptr<Life> life_;
  int seq_ = 0;
};

TEST_F(WindowCloseQuestion, OneQuestionNamesTheTabsThatWouldAskAndStayKeepsEverything) {
  struct Case {
    const char* language;
    const char* text;
    const char* secondary;
    const char* stay;
    const char* leave;
  };
  const Case cases[] = {
      {"en-US", "Leave System Morv?", "Changes you made in these tabs may not be saved:\n\u2022 Flows\n\u2022 Notebook",
       "Stay", "Leave"},
      {"pl-PL", "Opuścić System Morv?",
       "Zmiany wprowadzone w tych zakładkach mogą nie zostać zapisane:\n\u2022 Flows\n\u2022 Notebook", "Zostań",
       "Opuść"},
  };
  http_.page("/flows", page(kAsks, "Flows"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    start({c.language});
    // The first names itself; the others keep the titles they were opened
    // with. A page of another site asks for its own tab too.
    const std::string flows = open("flows", http_.origin() + "/flows");
    ASSERT_TRUE(life().wait_for("document.getElementById('title-" + flows + "').textContent === 'Flows'"));
    open("Quiet", http_.origin() + "/asks-nothing");
    const std::string notebook = open("Notebook", other_.origin() + "/asks");
    life().click_tab("tab-1");
    const std::vector<std::string> tabs = life().tab_ids();
    const Json saved = life().saved();
    std::vector<Json> loads;
    // The main tab's page draws no number.
    for (std::size_t i = 1; i < tabs.size(); ++i) loads.push_back(drawn(frame_window(tabs[i])));

    close_window();
    GtkWidget* dialog = question();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(property_of(dialog, "text"), c.text);
    EXPECT_EQ(property_of(dialog, "secondary-text"), c.secondary);
    EXPECT_EQ(button(dialog, GTK_RESPONSE_CANCEL), c.stay);
    EXPECT_EQ(button(dialog, GTK_RESPONSE_OK), c.leave);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), launcher().window());

    press_in_dialog(dialog, "Escape");  // stay
    ASSERT_TRUE(run_until([&] { return shown_dialog() == nullptr; }));
    ASSERT_TRUE(launcher().has_window());
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(launcher().window())));
    EXPECT_EQ(life().tab_ids(), tabs);
    EXPECT_EQ(life().active_tab(), "tab-1");
    EXPECT_EQ(life().saved(), saved);
    for (std::size_t i = 1; i < tabs.size(); ++i) EXPECT_EQ(drawn(frame_window(tabs[i])), loads[i - 1]) << tabs[i];

    // Each close asks again.
    close_window();
    dialog = question();
    ASSERT_TRUE(dialog);
    press_in_dialog(dialog, "Escape");
    ASSERT_TRUE(run_until([&] { return shown_dialog() == nullptr; }));
    // The next language starts without these tabs.
    life().seed_saved(nullptr);
    life_.reset();
  }
}

TEST_F(WindowCloseQuestion, APageAsksForTheWindowAsItWouldWhenItsTabCloses) {
  // How a page asks (its own script, or that of a page nested in it), and
  // whether the engine asks when its tab closes.
  struct Case {
    const char* what;
    const char* path;
    bool asks;
  };
  const Case cases[] = {
      {"cancels the event", "/cancels", true},
      {"gives the event a text", "/text", true},
      {"returns a text from onbeforeunload", "/returns", true},
      {"returns a text from a listener", "/listener-returns", false},
      {"gives the event an empty text", "/empty-text", false},
      {"returns nothing from onbeforeunload", "/returns-nothing", false},
      {"a nested page of its own site asks", "/nest-same", true},
      {"a nested page of another site asks", "/nest-other", false},
  };
  http_.page("/cancels", page("addEventListener('beforeunload', (event) => event.preventDefault());"));
  http_.page("/text", page("addEventListener('beforeunload', (event) => { event.returnValue = 'unsaved'; });"));
  http_.page("/returns", page("onbeforeunload = () => 'unsaved';"));
  http_.page("/listener-returns", page("addEventListener('beforeunload', () => 'unsaved');"));
  http_.page("/empty-text", page("addEventListener('beforeunload', (event) => { event.returnValue = ''; });"));
  http_.page("/returns-nothing", page("onbeforeunload = () => {};"));
  http_.page("/nest-same", page("", "", "<iframe src='" + http_.origin() + "/asks'></iframe>"));
  http_.page("/nest-other", page("", "", "<iframe src='" + other_.origin() + "/asks'></iframe>"));
  start();
  // Keeps the window's question coming, so that the window stays.
  open("Always", http_.origin() + "/asks");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tab = open("Style", http_.origin() + c.path, std::string(c.path).starts_with("/nest"));
    close_window();
    GtkWidget* dialog = question();
    ASSERT_TRUE(dialog);
    const std::string secondary = property_of(dialog, "secondary-text");
    EXPECT_EQ(secondary.find("Style") != std::string::npos, c.asks) << secondary;
    press_in_dialog(dialog, "Escape");
    ASSERT_TRUE(run_until([&] { return shown_dialog() == nullptr; }));

    // The engine's own question when the tab closes.
    launcher().keys({"ctrl+w"});
    GtkWidget* asked = nullptr;
    const std::string open_tab = "!!document.getElementById(" + js("btn-" + tab) + ")";
    run_until([&] { return (asked = shown_dialog()) != nullptr || life().eval("return " + open_tab + ";") == false; },
              5s);
    EXPECT_EQ(asked != nullptr, c.asks);
    if (asked) press_in_dialog(asked, "Return");  // leave
    ASSERT_TRUE(life().wait_for("!" + open_tab));
  }
}

TEST_F(WindowCloseQuestion, AWindowWhosePagesAskNothingClosesAtOnce) {
  // A page that asks nothing, one that has not loaded yet, and one whose
  // only question comes from a page of another site nested in it.
  http_.handle("/hangs", [](SoupServerMessage* message, const std::string&) { soup_server_message_pause(message); });
  http_.page("/nest-other", page("", "", "<iframe src='" + other_.origin() + "/asks'></iframe>"));
  start();
  open("Quiet", http_.origin() + "/asks-nothing");
  open("Nested", http_.origin() + "/nest-other", true);
  life().eval("openTab('Loading', " + js(http_.origin() + "/hangs") + ", true, true);");
  ASSERT_TRUE(http_.wait_for_request("/hangs"));
  const auto started = std::chrono::steady_clock::now();
  close_window();
  ASSERT_TRUE(window_gone(5s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(WindowCloseQuestion, ALoopingHandlerDoesNotHoldTheClose) {
  start();
  open("Loops", http_.origin() + "/loops");
  const std::string asks = open("Asks", http_.origin() + "/asks");
  auto started = std::chrono::steady_clock::now();
  close_window();
  GtkWidget* dialog = question();
  ASSERT_TRUE(dialog);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(property_of(dialog, "secondary-text"), "Changes you made in this tab may not be saved:\n\u2022 Asks");
  press_in_dialog(dialog, "Escape");
  ASSERT_TRUE(run_until([&] { return shown_dialog() == nullptr; }));
  // The launcher page's own work is not stopped after that.
  EXPECT_EQ(life().eval("const end = Date.now() + 3000; while (Date.now() < end) {} return true;"), true);

  life().click_tab(asks);
  launcher().keys({"ctrl+w"});
  dialog = nullptr;
  ASSERT_TRUE(run_until([&] { return (dialog = shown_dialog()) != nullptr; }));
  press_in_dialog(dialog, "Return");  // leave the tab
  ASSERT_TRUE(life().wait_for("!document.getElementById(" + js("btn-" + asks) + ")"));
  started = std::chrono::steady_clock::now();
  close_window();
  ASSERT_TRUE(window_gone(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(WindowCloseQuestion, APageThatOutrunsTheTimeLimitHoldsTheCloseForAMomentOnly) {
  // Each stopped handler is caught by the event dispatch around it, which
  // goes on with more of the page's handlers: the web process never
  // answers, and the window closes all the same.
  http_.page("/outruns", page(R"JS(
addEventListener('beforeunload', () => {
  dispatchEvent(new Event('beforeunload'));
  dispatchEvent(new Event('beforeunload'));
  for (;;) {}
});)JS"));
  start();
  open("Outruns", http_.origin() + "/outruns");
  const auto started = std::chrono::steady_clock::now();
  close_window();
  ASSERT_TRUE(window_gone(20s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_EQ(shown_dialog(), nullptr);
}

TEST_F(WindowCloseQuestion, NoPageCanAnswerOrHideTheQuestionForAnotherTab) {
  // A page of another site, opened before the page that asks, tries what
  // it can from its own handler and from a page nested in it: stopping the
  // event, answers of its own on its prototypes and its event, the
  // launcher's event names and messages, closing the window, and a loop.
  const std::string tricks = R"JS(
const names = ['morv-tab-close', 'morv-tab-closed', 'morv-leave-check'];
function forge() {
  for (const name of names) {
    for (const target of [window, document]) target.dispatchEvent(new Event(name, { bubbles: true }));
    top.postMessage({ type: name, titles: [] }, '*');
  }
  for (let i = 0; i < top.frames.length; ++i) {
    try { top.frames[i].document.body.textContent = ''; } catch (error) { }
  }
  try { top.close(); } catch (error) { }
}
Object.defineProperty(BeforeUnloadEvent.prototype, 'returnValue', { get: () => '', set: () => {} });
addEventListener('beforeunload', (event) => {
  event.stopImmediatePropagation();
  Object.defineProperty(event, 'defaultPrevented', { get: () => false });
  forge();
  if (parent === top) for (;;) {}
}, true);
)JS";
  other_.page("/tricks", page(tricks, "", "<iframe src='" + other_.origin() + "/nested-tricks'></iframe>"));
  other_.page("/nested-tricks", page(tricks));
  start();
  open("Tricks", other_.origin() + "/tricks", true);
  open("Work", http_.origin() + "/asks");
  open("Tricks", other_.origin() + "/tricks", true);
  const std::vector<std::string> tabs = life().tab_ids();

  const auto started = std::chrono::steady_clock::now();
  close_window();
  GtkWidget* dialog = question();
  ASSERT_TRUE(dialog);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
  EXPECT_EQ(property_of(dialog, "secondary-text"), "Changes you made in this tab may not be saved:\n\u2022 Work");
  press_in_dialog(dialog, "Escape");
  ASSERT_TRUE(run_until([&] { return shown_dialog() == nullptr; }));
  EXPECT_TRUE(launcher().has_window());
  EXPECT_EQ(life().tab_ids(), tabs);
}

}  // namespace
}  // namespace morv::e2e::page

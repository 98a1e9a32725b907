// The pages' own dialogs in a loop: each tab (with the frames of other
// sites inside it) and each popup gets a dialog and one repeat, then needs
// the user's own click or key in that page; and Ctrl+W on a dialog closes
// the tab that asked for it.

#include "page_fixture.h"

namespace morv::e2e::page {
namespace {

constexpr const char* kServer = "192.0.2.57";
constexpr const char* kOtherSite = "192.0.2.58";

// `loop(label)` shows "LABEL 1", "LABEL 2", ... until a dialog is refused,
// then tells its server how many were shown and what was thrown.
constexpr const char* kLoopScript = R"JS(
const loop = (label) => {
  let shown = 0;
  try {
    for (;;) { alert(label + ' ' + (shown + 1)); shown++; }
  } catch (e) {
    fetch('/refused-' + label + '-' + shown + '-' + e.name);
  }
};
)JS";

std::string page_with(const std::string& name, const std::string& body, const std::string& script) {
  return "<!DOCTYPE html><html><head><meta charset='utf-8'><title>" + name + "</title></head><body style='margin:0'>" +
         body + "<script>" + kLoopScript + script + "addEventListener('load', () => fetch('/loaded-" + name +
         "'));</script></body></html>";
}

// The mapped message dialog of this process that shows `message`.
GtkWidget* wait_dialog(const std::string& message) {
  GtkWidget* shown = nullptr;
  if (!run_until([&] {
        shown = shown_dialog();
        return shown && property_of(shown, "secondary-text") == message;
      })) {
    ADD_FAILURE() << "no dialog showing " << message;
    return nullptr;
  }
  return shown;
}

// The last mapped button below `widget`, internal children included.
GtkWidget* mapped_button(GtkWidget* widget) {
  if (GTK_IS_BUTTON(widget) && gtk_widget_get_mapped(widget)) return widget;
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        +[](GtkWidget* child, gpointer last) {
          if (GtkWidget* below = mapped_button(child)) *static_cast<GtkWidget**>(last) = below;
        },
        &found);
  }
  return found;
}

class PageDialogs : public testing::Test {
 protected:
  void SetUp() override {
    home_.store_address(kServer);
    // The tab page: a block that starts a loop, and below it a frame of
    // another site that starts one of its own.
    server_.page("/", page_with("tab",
                                "<div id='top' style='height:200px' onclick=\"loop('top')\">top</div>"
                                "<iframe src='http://" +
                                    std::string(kOtherSite) +
                                    ":8000/nested' style='display:block;border:0;width:100%;height:200px'></iframe>",
                                // One alert when the launcher asks, by a message, without the user.
                                "addEventListener('message', () => {"
                                " try { alert('asked'); fetch('/asked-shown'); }"
                                " catch (e) { fetch('/asked-refused'); } });"));
    other_.page("/nested",
                page_with("nested", "<div style='height:100vh' onclick=\"loop('nested')\">nested</div>", ""));
  }
  void start() {
    life_ = std::make_unique<Life>(home_);
    ASSERT_TRUE(life_->wait_workspace());
    ASSERT_TRUE(server_.wait_for_request("/loaded-tab"));
    ASSERT_TRUE(other_.wait_for_request("/loaded-nested"));
  }
  // A real click at `y` pixels below the tab bar, in the shown tab.
  void click_in_tab(int y) { life_->launcher().click(300, 32 + y); }
  // Answers the dialogs "LABEL 1" ... "LABEL n" with Return.
  void answer(const std::string& label, int n) {
    for (int i = 1; i <= n; ++i) press_in_dialog(wait_dialog(label + " " + std::to_string(i)), "Return");
  }

  TestHome home_;
  LoopbackServer server_{kServer};
  LoopbackServer other_{kOtherSite};
  std::unique_ptr<Life> life_;
};

TEST_F(PageDialogs, ALoopGetsADialogAndARepeatPerTabUntilTheUserActsInIt) {
  start();
  // The frame of another site, clicked: two dialogs, then a refusal.
  click_in_tab(300);
  answer("nested", 2);
  ASSERT_TRUE(other_.wait_for_request("/refused-nested-2-NotAllowedError"));
  // The tab page around it is the same page: it has used them up too.
  life_->eval(frame_window("tab-1") + ".postMessage('alert', '*');");
  ASSERT_TRUE(server_.wait_for_request("/asked-refused"));

  // Another tab, hidden, is counted apart: its dialog shows.
  server_.page("/second", page_with("second", "", "addEventListener('load', () => loop('second'));"));
  life_->eval("openTab('second', " + js(server_.origin() + "/second") + ", true, false, false);");
  answer("second", 2);
  ASSERT_TRUE(server_.wait_for_request("/refused-second-2-NotAllowedError"));
  EXPECT_EQ(life_->active_tab(), "tab-1");

  // A real click in the first tab's page gives it dialogs again.
  click_in_tab(100);
  answer("top", 2);
  ASSERT_TRUE(server_.wait_for_request("/refused-top-2-NotAllowedError"));
  EXPECT_EQ(shown_dialog(), nullptr);
}

TEST_F(PageDialogs, APopupsLoopGetsADialogAndARepeat) {
  server_.page("/popup", page_with("popup", "", "addEventListener('load', () => loop('popup'));"));
  server_.page("/opener", page_with("opener",
                                    "<div style='height:100vh' onclick=\"window.open('/popup', 'popup', "
                                    "'width=400,height=300')\">open</div>",
                                    ""));
  start();
  life_->eval("document.getElementById('iframe-tab-1').src = " + js(server_.origin() + "/opener") + ";");
  ASSERT_TRUE(server_.wait_for_request("/loaded-opener"));
  // The popup's dialogs are the engine's own, in the popup's view.
  // Removed however the test ends: left behind, the hook would count into
  // a stack that is gone, in the next test or repeat.
  struct DialogCount {
    guint signal = g_signal_lookup("script-dialog", WEBKIT_TYPE_WEB_VIEW);
    int asked = 0;
    gulong hook = g_signal_add_emission_hook(
        signal, 0,
        +[](GSignalInvocationHint*, guint, const GValue*, gpointer count) -> gboolean {
          ++*static_cast<int*>(count);
          return TRUE;
        },
        &asked, nullptr);
    ~DialogCount() { g_signal_remove_emission_hook(signal, hook); }
  } dialogs;
  const int& asked = dialogs.asked;
  PopupWindows& popups = life_->launcher().main_window().popups();
  click_in_tab(100);
  ASSERT_TRUE(run_until([&] { return popups.shown().size() == 1; }));
  GtkWindow* popup = popups.shown()[0].window;
  for (int i = 1; i <= 2; ++i) {
    // What the page told, when a dialog did not come.
    ASSERT_TRUE(run_until([&] { return asked == i; })) << i << ": " << [&] {
      std::string paths;
      for (const auto& request : server_.requests()) paths += request.path + " ";
      return paths;
    }();
    // The engine draws the dialog inside the popup's view: a real click on its button.
    GtkWidget* button = nullptr;
    // Mapped comes a frame before laid out, when a button is still 1 by 1
    // at -1, -1; a user can click it only once it has its size.
    ASSERT_TRUE(run_until([&] {
      button = mapped_button(GTK_WIDGET(popups.shown()[0].view));
      return button && gtk_widget_get_allocated_width(button) > 1;
    }));
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(button, GTK_WIDGET(popup), gtk_widget_get_allocated_width(button) / 2,
                                     gtk_widget_get_allocated_height(button) / 2, &x, &y);
    click_window(popup, x, y);
    ASSERT_TRUE(run_until([&] { return asked > i || mapped_button(GTK_WIDGET(popups.shown()[0].view)) == nullptr; }));
  }
  ASSERT_TRUE(server_.wait_for_request("/refused-popup-2-NotAllowedError"));
  EXPECT_EQ(asked, 2);
}

// A frame of another site inside the tab tries its ways around the gate
// after one click: its own code run while a dialog is let through, the
// engine's function from the window's prototypes or from a fresh frame of
// its own, a deleted gate. It gets its two dialogs and no more.
TEST_F(PageDialogs, AFramedPageFindsNoWayAroundTheGate) {
  other_.page("/nested", page_with("nested", "<div style='height:100vh' onclick='tricks()'>tricks</div>", R"JS(
const tried = [];
const attempt = (name, how) => {
  try { how(); tried.push(name + ':shown'); } catch (e) { tried.push(name + ':' + e.name); }
};
function tricks() {
  attempt('inside', () => alert({ toString() { attempt('inner', () => alert('inner 1')); return 'outer 1'; } }));
  attempt('prototype', () => {
    for (let o = Object.getPrototypeOf(window); o; o = Object.getPrototypeOf(o)) {
      const found = Object.getOwnPropertyDescriptor(o, 'alert');
      if (found) return found.value.call(window, 'prototype 1');
    }
    throw new Error('none');
  });
  attempt('fresh', () => {
    const fresh = document.body.appendChild(document.createElement('iframe'));
    fresh.contentWindow.alert('fresh 1');
  });
  attempt('deleted', () => { delete window.alert; window.alert('deleted 1'); });
  fetch('/tried?' + tried.join(','));
}
)JS"));
  start();
  click_in_tab(300);
  answer("inner", 1);
  answer("outer", 1);
  ASSERT_TRUE(other_.wait_for_request("/tried"));
  EXPECT_EQ(other_.requests().back().path,
            "/tried?inner:shown,inside:shown,prototype:Error,fresh:NotAllowedError,deleted:TypeError");
  EXPECT_EQ(shown_dialog(), nullptr);
}

// Ctrl+W on a dialog closes the tab that asked, hidden as it is, also when
// its page asks again at once, in a loop or from a timer.
TEST_F(PageDialogs, CtrlWOnADialogClosesItsTab) {
  struct Case {
    const char* name;
    const char* script;
  };
  const Case cases[] = {
      {"looping", "addEventListener('load', () => loop('looping'));"},
      {"timer", "const again = () => { alert('timer 1'); setTimeout(again); }; addEventListener('load', again);"},
  };
  start();
  // Asked now: the launcher page waits too while a dialog is up.
  const auto new_tab = life_->centre(".new-tab-btn");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    server_.page("/" + name, page_with(name, "", c.script));
    // The tab's id is read in the same script that opens it: once the page
    // has loaded, its dialog holds the launcher page's scripts too.
    const std::string tab =
        life_
            ->eval("openTab(" + js(name) + ", " + js(server_.origin() + "/" + name) +
                   ", true, false, false); return document.getElementById('tabList').lastElementChild.id;")
            .get<std::string>()
            .substr(std::string("btn-").size());
    GtkWidget* dialog = wait_dialog(name + " 1");
    // The window takes no click while its dialog is up (the new-tab
    // button lies beside the dialog).
    life_->launcher().click(new_tab.first, new_tab.second);
    press_in_dialog(dialog, "ctrl+w");
    EXPECT_TRUE(life_->wait_for("!document.getElementById(" + js("btn-" + tab) + ")"));
    EXPECT_TRUE(run_until([] { return shown_dialog() == nullptr; }));
    EXPECT_EQ(life_->tab_ids(), std::vector<std::string>{"tab-1"});
    EXPECT_EQ(life_->active_tab(), "tab-1");
  }
}

}  // namespace
}  // namespace morv::e2e::page

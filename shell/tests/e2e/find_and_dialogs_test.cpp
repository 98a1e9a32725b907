// The find bar over the shown tab, and the framed pages' own dialogs.

#include <algorithm>
#include <set>

#include "page_fixture.h"

namespace morv::e2e::page {
namespace {

// Used both as the stored server address and as the address that `server_` listens on, so the
// launcher and the tests' server agree.
constexpr const char* kServer = "192.0.2.55";

// The shown tab's page: a text field, two matches of "apple", and reports
// to the launcher page of the keys it gets and of what is selected in it.
constexpr const char* kFindPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>find</title></head><body style="margin:0">
<input id="box" style="display:block;width:100%;height:100px">
<p>apple pie</p><p>green apple</p>
<script>
window.addEventListener('keydown', (e) => parent.postMessage({ type: 'KEY', key: e.key, ctrl: e.ctrlKey }, '*'), true);
document.addEventListener('selectionchange', () => {
  const s = getSelection();
  if (s.rangeCount && s.toString()) parent.postMessage({ type: 'SEL', text: s.toString(), in: s.anchorNode.parentElement.textContent }, '*');
});
window.addEventListener('load', () => parent.postMessage({ type: 'READY' }, '*'));
</script></body></html>)HTML";

// Keeps a home, a server and a launcher for one test. A test first adds its own pages to
// `server_`, then calls start(), and only after that may it use bar() or `life_`, which is empty
// until then.
class FindAndDialogs : public testing::Test {
 protected:
  // The address and the pages are in place before start() creates the launcher, so its first load
  // already finds them.
  void SetUp() override {
    home_.store_address(kServer);
    server_.page("/", kFindPage);
    server_.page("/hidden",
                 "<!DOCTYPE html><p>apple apple apple</p>"
                 "<script>onload = () => parent.postMessage({ type: 'READY' }, '*');</script>");
  }
  // The languages are a parameter because the expected texts depend on them: the find test looks
  // for the Polish "1 z 2".
  void start(std::vector<std::string> languages) {
    life_ = std::make_unique<Life>(home_, std::move(languages));
    ASSERT_TRUE(life_->wait_workspace());
    ASSERT_TRUE(life_->wait_ready("tab-1"));
  }
  FindBar& bar() { return life_->launcher().main_window().find_bar(); }
  // Polls, since the count follows a search that runs asynchronously. It returns the result so
  // that the caller can stop at once with ASSERT_TRUE and name the key that was pressed.
  bool count_is(const std::string& text) {
    const bool shown = run_until([&] { return bar().count_text() == text; }, 5s);
    EXPECT_TRUE(shown) << "the count shows \"" << bar().count_text() << "\", not \"" << text << "\"";
    return shown;
  }
  // The text around the last match selected in the shown page.
  bool selected_in(const std::string& paragraph) {
    // Reports from earlier steps stay in `__probe`, so only the newest SEL entry is compared.
    // While that is still the previous match, the wait goes on.
    return life_->wait_for(
        "(() => { const s = __probe.filter((p) => p.data && p.data.type === 'SEL');"
        " return s.length > 0 && s[s.length - 1].data.in === " +
        js(paragraph) + "; })()");
  }

  // Members are destroyed in reverse order, so the launcher goes first, while the server and the
  // home folders it uses still exist.
  TestHome home_;
  LoopbackServer server_{kServer};
  std::unique_ptr<Life> life_;
};

TEST_F(FindAndDialogs, FindCountsAndStepsThroughTheShownTabOnly) {
  start({"pl-PL"});
  life_->eval("openTab('hidden', " + js(server_.origin() + "/hidden") + ", true, false); switchTab('tab-1');");
  ASSERT_TRUE(life_->wait_ready("tab-2"));
  Launcher& launcher = life_->launcher();
  launcher.click(300, 32 + 50);  // into the page's text field

  launcher.keys({"ctrl+f"});
  ASSERT_TRUE(run_until([&] { return bar().is_open(); }, 5s));
  launcher.xdotool({"windowfocus", "--sync", "{window}", "type", "apple"});
  ASSERT_TRUE(count_is("1 z 2"));
  EXPECT_EQ(life_->eval("return __probe.filter((p) => p.data && p.data.type === 'KEY' && p.data.key.length === 1 &&"
                        " !p.data.ctrl).length;"),
            0)
      << "the typed text reached the page";
  struct Step {
    const char* key;
    const char* count;
    const char* paragraph;
  };
  const Step steps[] = {
      {"Return", "2 z 2", "green apple"},       {"Return", "1 z 2", "apple pie"},
      {"shift+Return", "2 z 2", "green apple"}, {"F3", "1 z 2", "apple pie"},
      {"shift+F3", "2 z 2", "green apple"},
  };
  for (const auto& step : steps) {
    launcher.keys({step.key});
    ASSERT_TRUE(count_is(step.count)) << step.key;
    ASSERT_TRUE(selected_in(step.paragraph)) << step.key;
  }
  launcher.xdotool({"windowfocus", "--sync", "{window}", "type", "z"});
  ASSERT_TRUE(count_is("Brak wyników"));

  launcher.keys({"Escape"});
  ASSERT_TRUE(run_until([&] { return !bar().is_open(); }, 5s));
  launcher.keys({"q"});
  ASSERT_TRUE(life_->wait_for("__probe.some((p) => p.data && p.data.type === 'KEY' && p.data.key === 'q')"))
      << "the page did not get the focus back";

  // Opened again, it searches the tab shown now.
  life_->eval("switchTab('tab-2');");
  launcher.keys({"ctrl+f"});
  ASSERT_TRUE(run_until([&] { return bar().is_open(); }, 5s));
  launcher.xdotool({"windowfocus", "--sync", "{window}", "type", "apple"});
  ASSERT_TRUE(count_is("1 z 3"));
}

// Two matches of "apple" in the tab's page and one in a page of another
// site framed in it. Asked, each page tells the launcher page where its
// matches are (in the view, for the tab's page at the top left) and what
// its scripts can see of its window and styles.
constexpr const char* kOtherSite = "192.0.2.56";
std::string marks_page(const std::string& name, const std::string& paragraphs, const std::string& nested) {
  return "<!DOCTYPE html><html><head><meta charset='utf-8'></head><body style='margin:0;font-size:24px'>" + paragraphs +
         nested +
         "<script>addEventListener('message', (e) => {"
         " if (typeof e.data !== 'object' || !('at' in e.data)) return;"
         " const boxes = [];"
         " for (const p of document.querySelectorAll('p')) {"
         "  const at = p.firstChild.textContent.indexOf('apple'); const r = document.createRange();"
         "  r.setStart(p.firstChild, at); r.setEnd(p.firstChild, at + 5); const b = r.getBoundingClientRect();"
         "  boxes.push([b.left + e.data.at[0], b.top + e.data.at[1], b.width, b.height]); }"
         " const f = document.querySelector('iframe');"
         " if (f) { const b = f.getBoundingClientRect(); f.contentWindow.postMessage({ seq: e.data.seq,"
         "  at: [b.left + e.data.at[0], b.top + e.data.at[1]] }, '*'); }"
         " top.postMessage({ type: 'MARKS', name: '" +
         name +
         "', seq: e.data.seq, boxes, globals: Object.getOwnPropertyNames(window).length,"
         " sheets: document.styleSheets.length }, '*'); });</script></body></html>";
}

TEST_F(FindAndDialogs, EveryMatchIsMarkedTheCurrentOneStandsOutAndTheFindKeySelectsTheText) {
  LoopbackServer other(kOtherSite);
  server_.page("/marks", marks_page("tab", "<p>apple pie</p><p>green apple</p>",
                                    "<iframe src='" + other.origin() +
                                        "/marks' style='border:0;display:block;height:200px'></iframe>"));
  other.page("/marks", marks_page("nested", "<p>red apple</p>", ""));
  start({"en-US"});
  life_->eval("document.getElementById('iframe-tab-1').src = " + js(server_.origin() + "/marks") + ";");
  ASSERT_TRUE(other.wait_for_request("/marks"));
  Launcher& launcher = life_->launcher();
  WebKitWebView* view = launcher.web_view();

  // Where the matches are and what the pages see, once both answer.
  int seq = 0;
  auto report = [&] {
    Json marks;
    const bool answered = run_until([&] {
      const std::string number = std::to_string(++seq);
      life_->eval(frame_window("tab-1") + ".postMessage({ seq: " + number + ", at: [0, 32] }, '*');");
      const std::string mine =
          "__probe.filter((p) => p.data && p.data.type === 'MARKS' && p.data.seq === " + number + ")";
      if (!run_until([&] { return life_->eval("return " + mine + ".length === 2;") == Json(true); }, 500ms)) {
        return false;
      }
      marks = life_->eval("const m = " + mine +
                          ".map((p) => p.data);"
                          "return [m.find((d) => d.name === 'tab'), m.find((d) => d.name === 'nested')];");
      return true;
    });
    EXPECT_TRUE(answered);
    return marks;
  };
  const Json before = report();
  ASSERT_EQ(before.size(), 2u);
  std::vector<GdkRectangle> boxes;
  for (const Json& box : {before[0]["boxes"][0], before[0]["boxes"][1], before[1]["boxes"][0]}) {
    boxes.push_back({static_cast<int>(box[0].get<double>()) + 1, static_cast<int>(box[1].get<double>()) + 1,
                     static_cast<int>(box[2].get<double>()) - 2, static_cast<int>(box[3].get<double>()) - 2});
  }
  ASSERT_EQ(boxes.size(), 3u) << before.dump();

  // How each match is drawn: "current" (orange), "marked" (yellow) or "plain".
  auto looks = [&] {
    std::vector<std::string> seen;
    for (const GdkRectangle& box : boxes) {
      const std::string bytes = view_pixels(view, box);
      std::size_t orange = 0, yellow = 0;
      for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        const auto b = static_cast<unsigned char>(bytes[i]), g = static_cast<unsigned char>(bytes[i + 1]),
                   r = static_cast<unsigned char>(bytes[i + 2]);
        if (r > 230 && g > 120 && g < 180 && b < 90) ++orange;
        if (r > 230 && g > 230 && b < 60) ++yellow;
      }
      const std::size_t area = bytes.size() / 4;
      seen.push_back(orange * 3 > area ? "current" : yellow * 3 > area ? "marked" : "plain");
    }
    return seen;
  };
  auto look_like = [&](const std::vector<std::string>& expected) {
    std::vector<std::string> seen;
    const bool same = run_until([&] { return (seen = looks()) == expected; }, 5s);
    EXPECT_EQ(seen, expected);
    return same;
  };
  auto field_text = [&] {
    GList* children = gtk_container_get_children(GTK_CONTAINER(bar().widget()));
    const std::string text = gtk_entry_get_text(GTK_ENTRY(children->data));
    g_list_free(children);
    return text;
  };
  auto type = [&](const std::string& text) { launcher.xdotool({"windowfocus", "--sync", "{window}", "type", text}); };

  launcher.click(300, 32 + 400);  // into the tab's page, below the framed one
  launcher.keys({"ctrl+f"});
  ASSERT_TRUE(run_until([&] { return bar().is_open(); }, 5s));
  type("apple");
  ASSERT_TRUE(count_is("1 of 3"));
  // One match is the current one, the others are marked; the next key moves
  // the current one through all three, the framed page's too, and round.
  // Its index when that is what is drawn, 3 otherwise.
  auto current = [&] {
    const auto seen = looks();
    const auto it = std::find(seen.begin(), seen.end(), "current");
    if (std::count(seen.begin(), seen.end(), "marked") != 2) return std::size_t{3};
    return static_cast<std::size_t>(it - seen.begin());
  };
  std::size_t first = 3;
  ASSERT_TRUE(run_until([&] { return (first = current()) < 3; }, 5s)) << testing::PrintToString(looks());
  std::set<std::size_t> visited{first};
  std::size_t at = first;
  for (int step = 0; step < 3; ++step) {
    launcher.keys({"Return"});
    std::size_t next = 3;
    ASSERT_TRUE(run_until([&] { return (next = current()) < 3 && next != at; }, 5s))
        << "step " << step << ": " << testing::PrintToString(looks());
    at = next;
    visited.insert(at);
  }
  EXPECT_EQ(visited.size(), 3u);
  EXPECT_EQ(at, first);

  // The find key again, in the bar and from the page: what is typed replaces the text.
  launcher.keys({"ctrl+f"});
  type("green");
  ASSERT_TRUE(count_is("1 of 1"));
  EXPECT_EQ(field_text(), "green");
  launcher.click(300, 32 + 400);
  launcher.keys({"ctrl+f"});
  type("pie");
  ASSERT_TRUE(count_is("1 of 1"));
  EXPECT_EQ(field_text(), "pie");

  // Closed, the marks go; opened again, the old text is selected.
  launcher.keys({"Escape"});
  ASSERT_TRUE(run_until([&] { return !bar().is_open(); }, 5s));
  ASSERT_TRUE(look_like({"plain", "plain", "plain"}));
  launcher.keys({"ctrl+f"});
  type("apple");
  ASSERT_TRUE(count_is("1 of 3"));
  EXPECT_EQ(field_text(), "apple");

  // The marks gave the pages' scripts nothing new to reach.
  const Json during = report();
  for (std::size_t page = 0; page < 2; ++page) {
    EXPECT_EQ(during[page]["globals"], before[page]["globals"]) << page;
    EXPECT_EQ(during[page]["sheets"], before[page]["sheets"]) << page;
  }
}

// A page that opens each kind of dialog in turn and tells the server how
// each one was answered. A third dialog in a row waits for the user's click
// in the page, as the launcher wants it to.
constexpr const char* kDialogPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>dialogs</title></head><body style="margin:0;height:100vh"><script>
const clicked = () => new Promise((done) => addEventListener('pointerdown', done, { once: true }));
window.addEventListener('load', async () => {
  alert('Saved <b>1</b> record');
  await fetch('/after-alert');
  const confirmed = confirm('Delete it?');
  await fetch('/confirm?' + confirmed);
  await clicked();
  const name = prompt('Name?', 'Jan');
  await fetch('/prompt?' + encodeURIComponent(String(name)));
});
</script></body></html>)HTML";

// The mapped dialog showing the page's `message`, once the window manager
// knows it by the server's name.
GtkWidget* wait_dialog(const std::string& server, const std::string& message) {
  GtkWidget* shown = nullptr;
  // By its text: the new dialog may take the place of the old one in memory.
  if (!run_until([&] {
        // Assigned on each poll, so after a success it holds the very dialog that passed the
        // checks.
        shown = shown_dialog();
        return shown && property_of(shown, "secondary-text") == message && gtk_widget_get_mapped(shown);
      })) {
    ADD_FAILURE() << "no dialog showing " << message;
    return nullptr;
  }
  const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(shown)));
  // The pattern is anchored at both ends, so a window whose title merely contains the server's
  // name does not count.
  const std::vector<std::string> by_title{"xdotool", "search", "--onlyvisible", "--name", "^" + server + "$"};
  // Looks for this dialog's own id in the results, because the previous dialog has the same title
  // and may still be listed.
  EXPECT_TRUE(run_until([&] { return run_command(by_title).out.find(xid) != std::string::npos; }));
  return shown;
}

// Real keys, sent to the dialog's own window (the window of the one before
// may still be going).
void press(GtkWidget* dialog, std::vector<std::string> keys) {
  // wait_dialog returns null after it has recorded a failure; stop here before its window is used.
  ASSERT_TRUE(dialog);
  const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(dialog)));
  // Each --sync makes xdotool wait until the window is really active and focused, so that the keys
  // do not go to the window before it. --clearmodifiers keeps a held modifier from changing them.
  std::vector<std::string> command{"xdotool", "windowactivate",  "--sync", xid, "windowfocus", "--sync", xid,
                                   "key",     "--clearmodifiers"};
  command.insert(command.end(), keys.begin(), keys.end());
  EXPECT_EQ(run_command(command).status, 0);
}

TEST_F(FindAndDialogs, APagesDialogsAreTitledWithTheServer) {
  server_.page("/dialogs", kDialogPage);
  for (const char* path : {"/after-alert", "/confirm", "/prompt"}) server_.page(path, "");
  start({"en-US"});
  const std::string origin = server_.origin();
  life_->eval("openTab('dialogs', " + js(origin + "/dialogs") + ", true, false);");

  // The window manager sees a window of that title, with the page's text as it is.
  const std::vector<std::string> by_title{"xdotool", "search", "--onlyvisible", "--name", "^" + origin + "$"};
  ASSERT_TRUE(run_until([&] { return !run_command(by_title).out.empty(); }));
  const std::string listed = run_command({"wmctrl", "-l"}).out;
  EXPECT_NE(listed.find(" " + origin + "\n"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("morv://"), std::string::npos) << listed;
  GtkWidget* dialog = shown_dialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(property_of(dialog, "text"), origin);
  EXPECT_EQ(property_of(dialog, "secondary-text"), "Saved <b>1</b> record");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), life_->launcher().window());
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));

  press(wait_dialog(origin, "Saved <b>1</b> record"), {"Return"});
  ASSERT_TRUE(server_.wait_for_request("/after-alert"));
  press(wait_dialog(origin, "Delete it?"), {"Escape"});
  ASSERT_TRUE(server_.wait_for_request("/confirm"));
  life_->launcher().click(300, 300);
  press(wait_dialog(origin, "Name?"), {"ctrl+a", "A", "n", "n", "a", "Return"});
  ASSERT_TRUE(server_.wait_for_request("/prompt"));
  EXPECT_EQ(server_.requests()[server_.requests().size() - 2].path, "/confirm?false");
  EXPECT_EQ(server_.requests().back().path, "/prompt?Anna");
}

// Each dialog answered by Escape, after a short and a very long alert; the
// third in a row after a click in the page.
constexpr const char* kEscapedDialogsPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>dialogs</title></head><body style="margin:0;height:100vh"><script>
window.addEventListener('load', async () => {
  alert('Hi');
  await fetch('/after-short');
  alert('word '.repeat(290) + 'end');
  await fetch('/after-long');
  await new Promise((done) => addEventListener('pointerdown', done, { once: true }));
  const confirmed = confirm('Delete it?');
  await fetch('/confirm?' + confirmed);
  const name = prompt('Name?', 'Jan');
  await fetch('/prompt?' + encodeURIComponent(String(name)));
});
</script></body></html>)HTML";

TEST_F(FindAndDialogs, APagesDialogsAreSizedHeadedAndCancelledLikeTheDesktops) {
  server_.page("/dialogs", kEscapedDialogsPage);
  for (const char* path : {"/after-short", "/after-long", "/confirm", "/prompt"}) server_.page(path, "");
  start({"en-US"});
  const std::string origin = server_.origin();
  life_->eval("openTab('dialogs', " + js(origin + "/dialogs") + ", true, false);");
  GdkRectangle screen{};
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);

  struct Step {
    std::string message;
    const char* answered;  // the request that tells the dialog is gone
    const char* focused;   // the button that has the focus
  };
  const Step steps[] = {
      {"Hi", "/after-short", "OK"},
      {[] {
         std::string words;
         for (int i = 0; i < 290; ++i) words += "word ";
         return words + "end";
       }(),
       "/after-long", "OK"},
      {"Delete it?", "/confirm", "OK"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.answered);
    GtkWidget* dialog = wait_dialog(origin, step.message);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(property_of(dialog, "text"), origin);
    const int width = gtk_widget_get_allocated_width(dialog);
    EXPECT_GE(width, 300);
    EXPECT_LT(width, screen.width);
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
    ASSERT_TRUE(GTK_IS_BUTTON(focus));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(focus)), step.focused);
    EXPECT_EQ(focus, gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK));
    press(dialog, {"Escape"});
    ASSERT_TRUE(server_.wait_for_request(step.answered));
    if (step.answered == std::string("/after-long")) life_->launcher().click(300, 300);
  }
  press(wait_dialog(origin, "Name?"), {"Escape"});
  ASSERT_TRUE(server_.wait_for_request("/prompt"));
  EXPECT_EQ(server_.requests()[server_.requests().size() - 2].path, "/confirm?false");
  EXPECT_EQ(server_.requests().back().path, "/prompt?null");
}

}  // namespace
}  // namespace morv::e2e::page

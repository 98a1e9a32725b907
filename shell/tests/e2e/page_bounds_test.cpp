// Page-sized input from framed pages (a huge call message, dialog text or
// title) neither holds up the window nor reaches the screen whole.

#include "page_fixture.h"
#include "text_bounds.h"

namespace morv::e2e::page {
namespace {

constexpr const char* kServer = "127.0.0.91";
constexpr const char* kThirdParty = "127.0.0.92";

// In the launcher page: at each "BUSY" message, the moment a framed page
// has started its work, a launcher call is timed until it is answered.
constexpr const char* kTimedCall = R"JS(
window.__answers = [];
window.addEventListener('message', (event) => {
  if (!event.data || event.data.type !== 'BUSY') return;
  const start = performance.now();
  __SHELL__.core.invoke('get_server_ip').then(
    (ip) => __answers.push({ what: event.data.what, ip, ms: performance.now() - start }),
    (error) => __answers.push({ what: event.data.what, error: String(error) }));
});
)JS";

// Looks for a way to post to the shell as a framed page can (there is none:
// no message handler, no channel of the shell's module), then posts what it
// found to the server; so does a frame of it nested inside.
constexpr const char* kProbePage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>probe</title></head><body><script>
window.addEventListener('load', () => {
  const found = [typeof window.webkit, typeof window.__MORV_CHANNEL__, Object.getOwnPropertyNames(window)
    .filter((name) => /morv|shell|^__/i.test(name))];
  const nested = location.search === '?nested';
  fetch((nested ? '/nested?' : '/answers?') + encodeURIComponent(JSON.stringify(found)));
  if (nested) return;
  const frame = document.createElement('iframe');
  frame.src = '/probe?nested';
  document.body.appendChild(frame);
  top.postMessage({ type: 'BUSY', what: 'probe' }, '*');
});
</script></body></html>)HTML";

// An alert and a prompt of 5 million characters each; the prompt's answer
// goes to the server. (While a frame's dialog is open the engine holds the
// whole web process, the launcher page's script included, so the launcher
// can make its call only after the dialogs.)
constexpr const char* kDialogPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>dialogs</title></head><body><script>
window.addEventListener('load', async () => {
  alert('A'.repeat(5000000));
  const answer = prompt('Name?', 'p'.repeat(5000000));
  await fetch('/prompt?' + encodeURIComponent(String(answer)));
  top.postMessage({ type: 'BUSY', what: 'dialogs' }, '*');
});
</script></body></html>)HTML";

class PageBounds : public testing::Test {
 protected:
  void SetUp() override {
    home_.store_address(kServer);
    life_ = std::make_unique<Life>(home_);
    ASSERT_TRUE(life_->wait_workspace());
    ASSERT_TRUE(life_->wait_ready("tab-1"));
    life_->eval(kTimedCall);
  }
  void open_third_party(const std::string& path) {
    life_->eval("openTab('third party', " + js(third_party_.base() + path) + ", true, false);");
  }
  // The timed launcher call started at the "BUSY" message `what`.
  Json answer_at(const std::string& what) {
    const std::string find = "__answers.find((a) => a.what === " + js(what) + ")";
    EXPECT_TRUE(life_->wait_for(find + " !== undefined"));
    return life_->eval("return " + find + " || null;");
  }
  void expect_answered_within_a_second(const std::string& what) {
    const Json answer = answer_at(what);
    ASSERT_TRUE(answer.is_object()) << what;
    EXPECT_EQ(answer.value("ip", ""), kServer) << what << ": " << answer;
    EXPECT_LT(answer.value("ms", 1e9), 1000.0) << what << ": " << answer;
  }

  TestHome home_;
  Server server_{kServer};
  Server third_party_{kThirdParty};
  std::unique_ptr<Life> life_;
};

TEST_F(PageBounds, AFramedPageHasNoWayToPostAndHugeCallsAreRefusedAtOnce) {
  third_party_.http.page("/probe", kProbePage);
  third_party_.http.page("/answers", "");
  third_party_.http.page("/nested", "");
  open_third_party("/probe");
  expect_answered_within_a_second("probe");
  for (const char* report : {"/answers", "/nested"}) {
    ASSERT_TRUE(third_party_.http.wait_for_request(report)) << report;
    for (const auto& request : third_party_.http.requests()) {
      if (!request.path.starts_with(std::string(report) + "?")) continue;
      GCharPtr query(g_uri_unescape_string(request.path.substr(request.path.find('?') + 1).c_str(), nullptr));
      EXPECT_EQ(Json::parse(query.get()), Json::array({"undefined", "undefined", Json::array()})) << report;
    }
  }

  // A call of 5 MB, or nested 5,000,000 levels deep, is refused before it
  // is copied out of the page's script engine; the next call is answered.
  const Json refused = life_->eval(
      "const deep = '['.repeat(5000000) + ']'.repeat(5000000);"
      "const calls = [__SHELL__.core.invoke('save_server_ip', { ip: 'a'.repeat(5000000) }),"
      "  __SHELL__.core.invoke(deep)];"
      "return (await Promise.allSettled(calls)).map((r) => r.reason ?? r.value);");
  EXPECT_EQ(refused, Json::array({"call refused", "call refused"}));
  // The bridge took the module's channel away from the launcher's window.
  EXPECT_EQ(life_->eval("return typeof window.__MORV_CHANNEL__;"), "undefined");
  EXPECT_EQ(life_->eval("return await __SHELL__.core.invoke('get_server_ip');"), kServer);
  EXPECT_EQ(home_.stored_address(), kServer);
}

// The text field of a prompt dialog.
GtkWidget* entry_of(GtkWidget* dialog) {
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  GtkWidget* entry = nullptr;
  for (GList* item = children; item; item = item->next) {
    if (GTK_IS_ENTRY(item->data)) entry = GTK_WIDGET(item->data);
  }
  g_list_free(children);
  return entry;
}

// Presses Return in the dialog, as a user would.
void accept(GtkWidget* dialog) {
  const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(dialog)));
  EXPECT_EQ(run_command({"xdotool", "windowactivate", "--sync", xid, "windowfocus", "--sync", xid, "key",
                         "--clearmodifiers", "Return"})
                .status,
            0);
}

TEST_F(PageBounds, APagesHugeAlertAndPromptShowCutTextsAtOnce) {
  third_party_.http.page("/dialogs", kDialogPage);
  third_party_.http.page("/prompt", "");
  open_third_party("/dialogs");
  const std::string cut(kCutMark);

  // The dialogs show the texts cut to a readable length.
  GtkWidget* alert = nullptr;
  ASSERT_TRUE(run_until([&] { return (alert = shown_dialog()) != nullptr; }, 10s));
  EXPECT_EQ(property_of(alert, "secondary-text"), std::string(kDialogTextChars, 'A') + cut);
  accept(alert);

  GtkWidget* prompt = nullptr;
  ASSERT_TRUE(run_until(
      [&] {
        // By its text: the new dialog may take the place of the old one in memory.
        prompt = shown_dialog();
        return prompt && property_of(prompt, "secondary-text") == "Name?";
      },
      10s));
  GtkWidget* entry = entry_of(prompt);
  ASSERT_TRUE(entry);
  EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(entry))), std::string(kPromptDefaultChars, 'p') + cut);
  accept(prompt);
  // The page gets what the field showed.
  ASSERT_TRUE(third_party_.http.wait_for_request("/prompt"));
  GCharPtr answered(g_uri_unescape_string(third_party_.http.requests().back().path.substr(8).c_str(), nullptr));
  EXPECT_EQ(std::string(answered.get()), std::string(kPromptDefaultChars, 'p') + cut);
  expect_answered_within_a_second("dialogs");
}

TEST_F(PageBounds, AHugeTabTitleIsCutInTheBarAndTheSavedList) {
  life_->eval("openTab('second', " + js(server_.base() + "/") + ");");
  ASSERT_TRUE(life_->wait_ready("tab-2"));
  const Json title = std::string(5'000'000, 'T');
  const Json url = server_.base() + "/" + std::string(10'000, 'u');
  life_->eval(frame_window("tab-2") + ".postMessage(" +
              js({{"relay", "parent"},
                  {"messages", Json::array({{{"type", "UPDATE_TITLE"}, {"title", title}, {"url", url}},
                                            {{"type", "BUSY"}, {"what", "title"}}})}}) +
              ", '*');");
  expect_answered_within_a_second("title");
  const std::string cut = std::string(200, 'T') + "\u2026";
  EXPECT_EQ(life_->labels(), (std::vector<std::string>{"System Morv", cut}));
  // An address longer than any real one is not kept.
  EXPECT_EQ(life_->saved(), saved_list({{cut, server_.base() + "/"}}));
}

TEST_F(PageBounds, AHugePopupTitleIsCut) {
  // A page of another site opens a popup at a click; the popup names
  // itself with 5 million characters.
  third_party_.http.page(
      "/opener",
      "<!DOCTYPE html><body style='margin:0'><div style='height:100vh' "
      "onclick=\"window.open('/named', 'p', 'width=400,height=300')\">open</div>"
      "<script>onload = () => top.postMessage({ type: 'READY', href: location.href }, '*');</script>");
  third_party_.http.page("/named",
                         "<!DOCTYPE html><script>document.title = 'W'.repeat(5000000);"
                         "onload = () => opener.top.postMessage({ type: 'BUSY', what: 'popup' }, '*');</script>");
  open_third_party("/opener");
  ASSERT_TRUE(life_->wait_for("__probe.some((p) => p.data && p.data.type === 'READY' && p.from === 'tab-2')"));
  life_->launcher().click(300, 32 + 200);
  PopupWindows& popups = life_->launcher().main_window().popups();
  const std::string cut = std::string(kTitleChars, 'W') + std::string(kCutMark);
  std::string title;
  EXPECT_TRUE(run_until([&] {
    const auto shown = popups.shown();
    const char* now = shown.size() == 1 ? gtk_window_get_title(shown[0].window) : nullptr;
    title = now ? now : "";
    return title == cut;
  })) << title.size()
      << " bytes: " << title.substr(0, 300);
  expect_answered_within_a_second("popup");
}

}  // namespace
}  // namespace morv::e2e::page

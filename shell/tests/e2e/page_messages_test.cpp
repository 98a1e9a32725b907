// "UPDATE_TITLE" messages from framed server pages: which are taken, what
// they change, and the ones that must leave no trace.

#include <functional>

#include "page_fixture.h"

namespace morv::e2e::page {
namespace {

using Ids = std::vector<std::string>;

// Put into the saved list's storage before an action. Reading it back unchanged shows that nothing
// was written, which a comparison with the real list could not tell from a rewrite of the same
// content.
constexpr const char* kNotWritten = "not written";

// The workspace on server A with three tabs: the main tab and "tab-3" on A,
// and "tab-2", restored from the saved list, on server B.
class PageMessages : public testing::Test {
 protected:
  // The list is seeded into a running page and read when the page starts, so the first start only
  // gives access to the storage and the reload restores "tab-2". The click after it then gets the
  // next number, "tab-3", and the server's own address.
  void SetUp() override {
    home_.store_address(a_.http.address());
    life_ = std::make_unique<Life>(home_);
    ASSERT_TRUE(life_->wait_workspace());
    life_->seed_saved(saved_list({{"Obca", b_.base() + "/"}}));
    life_->reload();
    ASSERT_TRUE(life_->wait_workspace());
    life_->click_new_tab();
    for (const char* tab : {"tab-1", "tab-2", "tab-3"}) ASSERT_TRUE(life_->wait_ready(tab)) << tab;
    // Addresses are compared as text: the saved one keeps its trailing slash, while the tabs
    // opened on the configured server have none.
    ASSERT_EQ(life_->frame_sources(), (Ids{a_.base(), b_.base() + "/", a_.base()}));
    // Has to follow the reload, which needs the real list. From here on a test sees its own writes
    // only.
    life_->seed_saved(kNotWritten);
  }

  Life& life() { return *life_; }
  Json update(const std::string& title) { return {{"type", "UPDATE_TITLE"}, {"title", title}}; }
  // The address is a Json value so that a case can send something other than a text, such as the
  // number 5. The overload above leaves the key out, which is a different message from one with an
  // empty address.
  Json update(const std::string& title, const Json& url) {
    return {{"type", "UPDATE_TITLE"}, {"title", title}, {"url", url}};
  }

  TestHome home_;
  // Two loopback addresses give two origins, so the tests can tell a frame of the configured
  // server from a foreign one.
  Server a_{"127.0.0.7"};
  Server b_{"127.0.0.8"};
  // Declared last and therefore destroyed first, while the home and both servers that it uses
  // still exist.
  std::unique_ptr<Life> life_;
};

TEST_F(PageMessages, AcceptedMessageRenamesItsTabAndKeepsAWebAddress) {
  const std::string a = a_.base();
  struct Case {
    Json message;
    bool url_taken;
  };
  const std::vector<Case> cases = {
      {update("Faktury", a + "/faktury"), true},
      {update("<b>Raport</b> &amp; <script>parent.__ran = 1</script>"), false},
      {update("Pusty adres", ""), false},
      {update("Bezpieczny", "https://127.0.0.7:8443/x?y=1#z"), true},
      {update("Gdzie indziej", "http://127.0.0.8:8000/elsewhere"), true},
      {{{"type", "UPDATE_TITLE"}, {"title", "Z dodatkiem"}, {"url", a + "/extra"}, {"extra", {{"k", 1}}}}, true},
      // Only absolute web addresses are kept: the others would run script
      // in the launcher's origin once they became a frame's source.
      {update("Skrypt", "javascript:parent.__ran = 1"), false},
      {update("Skrypt wielkimi", " JavaScript:parent.__ran = 1"), false},
      {update("Dane", "data:text/html,<script>parent.__ran = 1</script>"), false},
      {update("Względny", "/relative/path"), false},
      {update("Plik", "file:///etc/hostname"), false},
      {update("Liczba", 5), false},
  };
  // The address expected at each step, carried from case to case. A refused address leaves the
  // last accepted one in place: the second case has none and still expects a + "/faktury", and
  // after "Z dodatkiem" the remaining cases all expect a + "/extra".
  std::string url = a;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.dump());
    // Seeded again for each case, so the list found below was written by this very message. A
    // refused address does not stop the title from being taken and saved.
    life().seed_saved(kNotWritten);
    life().post_from_tab("tab-3", c.message);
    const std::string title = c.message["title"];
    if (c.url_taken) url = c.message["url"];
    EXPECT_EQ(life().labels(), (Ids{"System Morv", "Obca", title}));
    // No child elements in the label means the title was set as text; "<b>Raport</b>" read as
    // markup would give at least one. The whole record is compared, so the "extra" key of a
    // message must not end up in it.
    EXPECT_EQ(life().eval("return [document.getElementById('title-tab-3').childElementCount, tabsData['tab-3']];"),
              Json::array({0, {{"title", title}, {"url", url}, {"isClosable", true}}}));
    EXPECT_EQ(life().saved(), saved_list({{"Obca", b_.base() + "/"}, {title, url}}));
  }
  // The reported address is for the next start: the frame stays where it is.
  EXPECT_EQ(life().frame_sources(), (Ids{a, b_.base() + "/", a}));
  // Asks the server too, since a frame that had gone to the address and come back would show the
  // old source again.
  EXPECT_EQ(a_.http.count_requests("/faktury"), 0u);
  EXPECT_EQ(life().eval("return typeof window.__ran;"), "undefined");
  EXPECT_EQ(life().active_tab(), "tab-3");
}

TEST_F(PageMessages, IgnoredMessagesLeaveNoTrace) {
  // Pages framed inside tab frames: one of the server's origin, one of another.
  life().eval(frame_window("tab-3") + ".postMessage({ nest: " + js(a_.base() + "/") + " }, '*');");
  life().eval(frame_window("tab-1") + ".postMessage({ nest: " + js(b_.base() + "/") + " }, '*');");
  ASSERT_TRUE(life().wait_ready("nested:tab-3"));
  ASSERT_TRUE(life().wait_ready("nested:tab-1"));
  // Taken once, after the nested pages are up. One snapshot serves all cases because none of them
  // may change a record.
  const Json records = life().records();
  // Complete and well formed, so in the cases that send it only the sender can be the reason for
  // ignoring it.
  const Json valid = update("Przejęty", a_.base() + "/przejety");

  struct Case {
    const char* what;
    std::function<void()> post;
  };
  const std::vector<Case> cases = {
      {"another type",
       [&] {
         life().post_from_tab("tab-3", {{"type", "SET_TITLE"}, {"title", "Przejęty"}});
       }},
      {"the type in other letters",
       [&] {
         life().post_from_tab("tab-3", {{"type", "update_title"}, {"title", "x"}});
       }},
      {"no type",
       [&] {
         life().post_from_tab("tab-3", {{"title", "Przejęty"}});
       }},
      {"no title",
       [&] {
         life().post_from_tab("tab-3", {{"type", "UPDATE_TITLE"}, {"url", a_.base() + "/x"}});
       }},
      {"an empty title", [&] { life().post_from_tab("tab-3", update("", a_.base() + "/x")); }},
      {"a title that is no text",
       [&] {
         life().post_from_tab("tab-3", {{"type", "UPDATE_TITLE"}, {"title", 42}});
       }},
      {"a text", [&] { life().post_from_tab("tab-3", "UPDATE_TITLE"); }},
      {"null", [&] { life().post_from_tab("tab-3", nullptr); }},
      {"an array",
       [&] {
         life().post_from_tab("tab-3", Json::array({"UPDATE_TITLE", "Przejęty"}));
       }},
      {"a tab frame of another origin", [&] { life().post_from_tab("tab-2", valid); }},
      {"a nested window of the server's origin",
       [&] { life().post_from(nested_window("tab-3"), "top", Json::array({valid})); }},
      {"a nested window of another origin",
       [&] { life().post_from(nested_window("tab-1"), "top", Json::array({valid})); }},
      {"the launcher page itself",
       [&] {
         // Messages from one window to itself arrive in the order they were posted. Once the probe
         // has seen the marker, the message before it has been delivered too; without that wait
         // the checks could run early and pass for no reason.
         life().eval("window.postMessage(" + js(valid) +
                     ", '*');"
                     "window.postMessage({ type: 'MARKER', seq: -1 }, '*');");
         life().wait_for("__probe.some((p) => p.data && p.data.seq === -1 && p.from === 'self')");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.post();
    EXPECT_EQ(life().labels(), (Ids{"System Morv", "Obca", "New Session"}));
    EXPECT_EQ(life().records(), records);
    // The sentinel still comes from SetUp and is not renewed in the loop, so one unwanted write
    // fails its own case and those after it.
    EXPECT_EQ(life().saved(), kNotWritten);
  }
  EXPECT_EQ(life().active_tab(), "tab-3");
  // The same message from the tab frame itself is taken.
  life().post_from_tab("tab-3", valid);
  // Proves that the ignored cases did not pass merely because the message itself was unacceptable.
  EXPECT_EQ(life().labels(), (Ids{"System Morv", "Obca", "Przejęty"}));
}

TEST_F(PageMessages, MainTabTakesAReportedTitleUntilTheNextStart) {
  life().post_from_tab("tab-1", update("Pulpit <i>główny</i>", a_.base() + "/pulpit"));
  EXPECT_EQ(life().labels(), (Ids{"Pulpit <i>główny</i>", "Obca", "New Session"}));
  // Title and address change, but the main tab stays not closable.
  EXPECT_EQ(life().eval("return tabsData['tab-1'];"),
            (Json{{"title", "Pulpit <i>główny</i>"}, {"url", a_.base() + "/pulpit"}, {"isClosable", false}}));
  // Written, but the main tab is never part of the list.
  EXPECT_EQ(life().saved(), saved_list({{"Obca", b_.base() + "/"}, {"New Session", a_.base()}}));

  // The old instance has to end before the next one starts on the same home. Assigning the new one
  // directly would construct it while the old one is still running.
  life_.reset();
  life_ = std::make_unique<Life>(home_);
  ASSERT_TRUE(life().wait_workspace());
  // The reported title is gone because the main tab is not in the list, while the other two tabs
  // come back from it.
  EXPECT_EQ(life().labels(), (Ids{"System Morv", "Obca", "New Session"}));
  EXPECT_EQ(life().frame_sources(), (Ids{a_.base(), b_.base() + "/", a_.base()}));
}

TEST_F(PageMessages, ScriptAddressReportedByAFramedPageNeverBecomesAFrameSource) {
  for (const char* url : {"javascript:parent.__ran = 1; 'owned'", "data:text/html,<script>parent.__ran=1</script>"}) {
    life().post_from_tab("tab-3", update("Pułapka", url));
  }
  ASSERT_EQ(life().labels(), (Ids{"System Morv", "Obca", "Pułapka"}));
  // The title is taken and the address refused, so the tab keeps the server's address it was
  // opened with.
  EXPECT_EQ(life().saved(), saved_list({{"Obca", b_.base() + "/"}, {"Pułapka", a_.base()}}));

  // A saved address becomes a frame's source only at a start, so the restart is what puts the
  // refusal to the test.
  life_.reset();
  life_ = std::make_unique<Life>(home_);
  ASSERT_TRUE(life().wait_workspace());
  EXPECT_EQ(life().labels(), (Ids{"System Morv", "Obca", "Pułapka"}));
  EXPECT_EQ(life().frame_sources(), (Ids{a_.base(), b_.base() + "/", a_.base()}));
  // The restored tab shows the server's page, and no script ran in the launcher.
  ASSERT_TRUE(life().wait_ready("tab-3"));
  // Counts frames whose source is anything but http or https; none may be left.
  EXPECT_EQ(life().eval("return [typeof window.__ran, [...document.querySelectorAll('iframe')]"
                        ".filter((f) => !/^https?:/.test(f.src)).length];"),
            Json::array({"undefined", 0}));
}

}  // namespace
}  // namespace morv::e2e::page

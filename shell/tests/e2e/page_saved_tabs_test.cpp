// The saved tab list: what is written at each event, what comes back after
// a restart, and stored values that cannot be restored.

#include <functional>

#include "page_fixture.h"

namespace morv::e2e::page {
namespace {

using Ids = std::vector<std::string>;

// Only the fixed beginning of the logged text. The cause follows it and is not compared.
constexpr const char* kLoadError = "Błąd ładowania zapisanych zakładek ";

// Starts a launcher on the given home and waits for its workspace. It uses EXPECT because the
// ASSERT macros return without a value and cannot stand in a function that returns one; a failed
// wait is reported and the test goes on.
std::unique_ptr<Life> start(const TestHome& home, std::vector<std::string> languages = {"en-US"}) {
  auto life = std::make_unique<Life>(home, std::move(languages));
  EXPECT_TRUE(life->wait_workspace());
  return life;
}

TEST(PageSavedTabs, ListIsWrittenAtItsEventsAndOnlyThen) {
  TestHome home;
  Server server;
  home.store_address(server.http.address());
  auto life = start(home);
  ASSERT_TRUE(life->wait_ready("tab-1"));
  // A null here means that no value has been stored at all, which differs from an empty list,
  // stored as "[]".
  EXPECT_EQ(life->saved(), nullptr) << "opening the workspace wrote the list";

  const std::string base = server.base();
  const std::string invoices = base + "/faktury?rok=2024";
  const std::string sentinel = "not written";
  struct Step {
    const char* event;
    std::function<void()> act;
    std::string saved;  // `sentinel` where nothing may be written
  };
  // The steps share one page and build on each other, so their order matters. The first two clicks
  // open "tab-2" and "tab-3". Numbers are not reused: the tab opened after "tab-2" was closed is
  // "tab-4", which the last step closes.
  const std::vector<Step> steps = {
      {"new tab", [&] { life->click_new_tab(); }, saved_list({{"New Session", base}})},
      {"second new tab", [&] { life->click_new_tab(); }, saved_list({{"New Session", base}, {"New Session", base}})},
      {"message with title and url",
       [&] {
         // A failed ASSERT leaves only this lambda. The loop goes on, and the sentinel still in
         // place then fails the step's own check as well.
         ASSERT_TRUE(life->wait_ready("tab-2"));
         life->post_from_tab("tab-2", {{"type", "UPDATE_TITLE"}, {"title", "Faktury <b>2024</b>"}, {"url", invoices}});
       },
       saved_list({{"Faktury <b>2024</b>", invoices}, {"New Session", base}})},
      {"message with a title only",
       [&] {
         ASSERT_TRUE(life->wait_ready("tab-3"));
         life->post_from_tab("tab-3", {{"type", "UPDATE_TITLE"}, {"title", "Tylko tytuł"}});
       },
       saved_list({{"Faktury <b>2024</b>", invoices}, {"Tylko tytuł", base}})},
      {"message that changes nothing",
       [&] {
         // Same title and address as before, yet the list is written again; only the sentinel
         // makes that visible.
         life->post_from_tab("tab-2", {{"type", "UPDATE_TITLE"}, {"title", "Faktury <b>2024</b>"}, {"url", invoices}});
       },
       saved_list({{"Faktury <b>2024</b>", invoices}, {"Tylko tytuł", base}})},
      {"message from the main tab",
       [&] {
         life->post_from_tab("tab-1", {{"type", "UPDATE_TITLE"}, {"title", "Pulpit"}, {"url", base + "/pulpit"}});
       },
       saved_list({{"Faktury <b>2024</b>", invoices}, {"Tylko tytuł", base}})},
      {"switching tabs",
       [&] {
         life->click_tab("tab-2");
         life->click_tab("tab-1");
       },
       sentinel},
      {"closing a tab", [&] { life->click_close("tab-2"); }, saved_list({{"Tylko tytuł", base}})},
      {"new tab after a close", [&] { life->click_new_tab(); },
       saved_list({{"Tylko tytuł", base}, {"New Session", base}})},
      {"closing another", [&] { life->click_close("tab-3"); }, saved_list({{"New Session", base}})},
      {"closing the last closable tab", [&] { life->click_close("tab-4"); }, "[]"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.event);
    // Wipes the list before each event. The next event still writes all open tabs, which shows
    // that the list is built from the page's own state and not by editing the stored value.
    life->seed_saved(sentinel);
    step.act();
    EXPECT_EQ(life->saved(), step.saved);
  }
  EXPECT_EQ(life->tab_ids(), Ids{"tab-1"});
  // Within one run the main tab keeps its reported title, although the list is now empty.
  EXPECT_EQ(life->labels(), Ids{"Pulpit"});
}

TEST(PageSavedTabs, TabsComeBackAfterARestart) {
  TestHome home;
  Server server;
  // The restored frame loads this address after the restart, and the wait for "tab-2" needs a page
  // there that reports itself ready.
  server.http.page("/faktury", kRelayPage);
  home.store_address(server.http.address());
  const std::string base = server.base();
  // Inserted as HTML this would create elements, and the failing image would set the marker that
  // is checked after the restart.
  const std::string markup = "<i>Faktury</i> & <img src=x onerror=\"parent.__ran = 1\">";
  {
    // Lives in its own block so that it has ended before the second start on the same home.
    auto life = start(home, {"pl-PL"});
    for (int i = 0; i < 3; ++i) life->click_new_tab();
    ASSERT_TRUE(life->wait_ready("tab-2"));
    ASSERT_TRUE(life->wait_ready("tab-1"));
    life->post_from_tab("tab-2", {{"type", "UPDATE_TITLE"}, {"title", markup}, {"url", base + "/faktury"}});
    life->post_from_tab("tab-1", {{"type", "UPDATE_TITLE"}, {"title", "Pulpit"}});
    // Leaves a gap on purpose: "tab-2" and "tab-4" remain.
    life->click_close("tab-3");
    ASSERT_EQ(life->saved(), saved_list({{markup, base + "/faktury"}, {"Nowa Sesja", base}}));
  }

  auto life = start(home);
  const Json stored = life->saved();
  // Numbers are given anew in list order, so the former "tab-4" is now "tab-3".
  EXPECT_EQ(life->tab_ids(), (Ids{"tab-1", "tab-2", "tab-3"}));
  // The main tab is new again; the page never reported a title for the last
  // tab, so it keeps the one of the language of its time.
  EXPECT_EQ(life->labels(), (Ids{"System Morv", markup, "Nowa Sesja"}));
  EXPECT_EQ(life->frame_sources(), (Ids{base, base + "/faktury", base}));
  EXPECT_EQ(life->active_tab(), "tab-1");
  // Three tabs but two close buttons, as the main tab has none.
  EXPECT_EQ(life->eval("return [document.getElementById('title-tab-2').childElementCount, typeof window.__ran,"
                       "document.querySelectorAll('.tab-close').length];"),
            Json::array({0, "undefined", 2}));
  // Shows that the frame really loads the saved address and does not merely carry it as its
  // source.
  ASSERT_TRUE(server.http.wait_for_request("/faktury"));
  ASSERT_TRUE(life->wait_ready("tab-2"));
  // Restoring wrote nothing; the next new tab comes after the restored ones.
  EXPECT_EQ(life->saved(), stored);
  life->click_new_tab();
  EXPECT_EQ(life->tab_ids().back(), "tab-4");
  EXPECT_EQ(life->saved(), saved_list({{markup, base + "/faktury"}, {"Nowa Sesja", base}, {"New Session", base}}));
}

TEST(PageSavedTabs, StoredValuesAreRestoredAsFarAsTheyAreValid) {
  TestHome home;
  Server server;
  home.store_address(server.http.address());
  const std::string base = server.base();
  const std::string a = base + "/a";
  const std::string b = base + "/b";
  // `titles` and `sources` run in parallel and must have the same length, since the loop below
  // indexes both by the size of `titles`.
  struct Case {
    const char* what;
    Json stored;
    Ids titles;   // of the restored tabs, after the main tab
    Ids sources;  // of their frames
    bool logged;
  };
  // Restoring stops at the first invalid element and keeps what came before it. In "null element"
  // the valid "B" after the null is lost and only "A" comes back. An unusable address in a text is
  // no such error: the tab is kept with the base URL and nothing is logged.
  const std::vector<Case> cases = {
      {"no value", nullptr, {}, {}, false},
      {"empty", "", {}, {}, false},
      {"empty list", "[]", {}, {}, false},
      {"not JSON", "[{\"title\":", {}, {}, true},
      {"an object", R"({"title":"A","url":")" + a + "\"}", {}, {}, true},
      {"JSON null", "null", {}, {}, true},
      {"a JSON text", "\"[]\"", {}, {}, true},
      {"stored by hand",
       "[ {\"title\" : \"A\", \"url\" : \"" + a + "\", \"isClosable\" : false},\n {\"url\":\"" + b +
           "\",\"title\":\"B &amp; <b>\",\"extra\":1} ]",
       {"A", "B &amp; <b>"},
       {a, b},
       false},
      {"null element",
       "[{\"title\":\"A\",\"url\":\"" + a + "\"},null,{\"title\":\"B\",\"url\":\"" + b + "\"}]",
       {"A"},
       {a},
       true},
      {"number element", "[{\"title\":\"A\",\"url\":\"" + a + "\"},5]", {"A"}, {a}, true},
      {"text element", "[{\"title\":\"A\",\"url\":\"" + a + "\"},\"B\"]", {"A"}, {a}, true},
      {"array element", "[{\"title\":\"A\",\"url\":\"" + a + "\"},[\"B\",\"" + b + "\"]]", {"A"}, {a}, true},
      {"no url", "[{\"title\":\"A\"}]", {}, {}, true},
      {"no title", "[{\"url\":\"" + a + "\"}]", {}, {}, true},
      {"title not a text", "[{\"title\":7,\"url\":\"" + a + "\"}]", {}, {}, true},
      {"url not a text", "[{\"title\":\"A\",\"url\":{\"href\":\"" + a + "\"}}]", {}, {}, true},
      // Only web addresses become a frame's source; others give the base URL.
      {"other schemes",
       "[{\"title\":\"J\",\"url\":\"javascript:parent.__ran=1\"},{\"title\":\"D\",\"url\":\"data:text/html,"
       "<script>parent.__ran=1</script>\"},{\"title\":\"R\",\"url\":\"/relative\"},{\"title\":\"F\",\"url\":"
       "\"file:///etc/passwd\"},{\"title\":\"E\",\"url\":\"\"},{\"title\":\"S\",\"url\":\"" +
           a + "\"}]",
       {"J", "D", "R", "F", "E", "S"},
       {base, base, base, base, base, a},
       false},
  };
  // One launcher serves all cases; the reload in each of them makes it read the newly seeded
  // value.
  auto life = start(home);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    life->seed_saved(c.stored);
    life->reload();
    ASSERT_TRUE(life->wait_workspace());
    Ids ids{"tab-1"};
    Ids titles{"System Morv"};
    Ids sources{base};
    // The main tab holds number 1, so the restored tab at index 0 is "tab-2", the one at index 1
    // "tab-3".
    for (std::size_t i = 0; i < c.titles.size(); ++i) {
      ids.push_back("tab-" + std::to_string(i + 2));
      titles.push_back(c.titles[i]);
      sources.push_back(c.sources[i]);
    }
    EXPECT_EQ(life->tab_ids(), ids);
    EXPECT_EQ(life->labels(), titles);
    EXPECT_EQ(life->frame_sources(), sources);
    EXPECT_EQ(life->active_tab(), "tab-1");
    // Every restored tab is closable, whatever was stored.
    EXPECT_EQ(life->eval("return document.querySelectorAll('.tab-close').length;"), c.titles.size());
    // Several cases in a row each expect exactly one error, so errors of earlier cases must not be
    // carried over into this list.
    const auto errors = life->launcher().console_errors();
    if (c.logged) {
      ASSERT_EQ(errors.size(), 1u);
      // The text has to be longer than the prefix, so that a message without its cause fails.
      EXPECT_TRUE(errors[0].starts_with(kLoadError) && errors[0].size() > std::string(kLoadError).size()) << errors[0];
    } else {
      // The streamed element is evaluated only when the check fails, and then the list has at
      // least one entry.
      EXPECT_TRUE(errors.empty()) << errors[0];
    }
    // Holds for unreadable values too: they are neither cleared nor repaired by the start itself.
    EXPECT_EQ(life->saved(), c.stored) << "the stored value changed before any event";
    EXPECT_EQ(life->eval("return typeof window.__ran;"), "undefined");
  }

  // The first event after a start writes the open tabs, compactly and closable.
  life->seed_saved("[{\"title\":\"A\",\"url\":\"" + a + "\",\"isClosable\":false},{\"title\":\"B\",\"url\":\"" + b +
                   "\"},null,{\"title\":\"C\",\"url\":\"" + a + "\"}]");
  life->reload();
  ASSERT_TRUE(life->wait_workspace());
  life->click_close("tab-2");
  // Of A, B, null and C only A and B were restored. Closing "tab-2" removes A, and the write
  // leaves just B: the null and the C behind it are now gone from the storage too.
  EXPECT_EQ(life->saved(), saved_list({{"B", b}}));
}

TEST(PageSavedTabs, RestoredTabsCountTowardsTheCapButAreNotCapped) {
  TestHome home;
  Server server;
  home.store_address(server.http.address());
  auto life = start(home);
  // With the main tab these make 10 and 13 open tabs. At 10 a new tab is already refused, and 13
  // shows that restoring goes past that number.
  for (const std::size_t count : {9u, 12u}) {
    SCOPED_TRACE(count);
    // All entries are identical, so equal title and address must not merge tabs.
    const std::vector<Saved> tabs(count, Saved{"Zapisana", server.base() + "/none"});
    life->seed_saved(saved_list(tabs));
    life->reload();
    ASSERT_TRUE(life->wait_workspace());
    EXPECT_EQ(life->tab_ids().size(), count + 1);
    life->click_new_tab();
    // The expected text is read from the page, so the check does not depend on the wording or the
    // language.
    EXPECT_EQ(life->alert(), life->eval("return lang.tabLimit;"));
    EXPECT_EQ(life->tab_ids().size(), count + 1);
    EXPECT_EQ(life->saved(), saved_list(tabs));
  }
}

}  // namespace
}  // namespace morv::e2e::page

// The workspace: the main tab, new tabs up to the cap, switching, closing,
// the look of the tab bar and frames of the launcher's own origin.

#include <algorithm>
#include <optional>

#include "page_fixture.h"

namespace morv::e2e::page {
namespace {

using Ids = std::vector<std::string>;

class PageTabs : public testing::Test {
 protected:
  void SetUp() override {
    home_.store_address(server_.http.address());
    life_ = std::make_unique<Life>(home_);
    ASSERT_TRUE(life_->wait_workspace());
    ASSERT_TRUE(life_->wait_ready("tab-1"));
  }

  Life& life() { return *life_; }

  TestHome home_;
  Server server_;
  std::unique_ptr<Life> life_;
};

TEST_F(PageTabs, MainTabOpensAloneOnTheBaseUrl) {
  EXPECT_EQ(life().tab_ids(), Ids{"tab-1"});
  EXPECT_EQ(life().labels(), Ids{"System Morv"});
  EXPECT_EQ(life().active_tab(), "tab-1");
  EXPECT_EQ(life().frame_sources(), Ids{server_.base()});
  EXPECT_EQ(life().records(), Json::parse(R"([["tab-1", {"title": "System Morv", "url": ")" + server_.base() +
                                          R"(", "isClosable": false}]])"));
  // Opening the workspace writes no saved tab list.
  EXPECT_EQ(life().saved(), nullptr);

  // The elements of a tab: a button holding only its label, and a frame
  // with no attribute but its class, id, source, sandbox and what the
  // server's origin alone may use.
  EXPECT_EQ(life().eval(R"JS(
    const button = document.getElementById('btn-tab-1');
    const frame = document.getElementById('iframe-tab-1');
    return [button.tagName, button.className, [...button.children].map((c) => [c.tagName, c.id, c.className]),
            frame.tagName, frame.getAttributeNames().sort(), frame.className];
  )JS"),
            Json::parse(R"(["DIV", "tab active", [["SPAN", "title-tab-1", "tab-title"]],
                            "IFRAME", ["allow", "class", "id", "sandbox", "src"], "app-iframe active"])"));
  EXPECT_EQ(life().eval("return document.getElementById('iframe-tab-1').getAttribute('allow');"),
            "camera " + server_.base() + "; microphone " + server_.base() + "; geolocation " + server_.base());

  // The bar, 32px high, on top; the frame fills everything below it.
  EXPECT_EQ(life().eval(R"JS(
    const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
    return [box(document.querySelector('.tab-bar')), box(document.getElementById('iframe-tab-1')),
            [innerWidth, innerHeight], box(document.getElementById('btn-tab-1'))[3]];
  )JS"),
            life().eval("return [[0, 0, innerWidth, 32], [0, 32, innerWidth, innerHeight - 32],"
                        "[innerWidth, innerHeight], 28];"));
}

TEST_F(PageTabs, NewTabsOpenUpToTenThenTheAlert) {
  for (int count = 2; count <= 10; ++count) {
    SCOPED_TRACE(count);
    life().click_new_tab();
    const std::string id = "tab-" + std::to_string(count);
    EXPECT_EQ(life().tab_ids().size(), static_cast<std::size_t>(count));
    EXPECT_EQ(life().active_tab(), id);
    EXPECT_EQ(life().eval("const b = document.getElementById(" + js("btn-" + id) +
                          ");"
                          "const close = b.querySelector('.tab-close');"
                          "return [b.querySelector('.tab-title').textContent, close.textContent, close.title,"
                          "        b.lastElementChild === close, document.getElementById(" +
                          js("iframe-" + id) + ").getAttribute('src')];"),
              Json::array({"New Session", "\u00d7", "Zamknij", true, server_.base()}));
    EXPECT_EQ(Json::parse(life().saved().get<std::string>()).size(), static_cast<std::size_t>(count - 1));
  }
  const Json saved = life().saved();

  life().click_new_tab();
  const Json limit = life().alert();
  ASSERT_TRUE(limit.is_string());
  EXPECT_EQ(limit, life().eval("return i18n.en.tabLimit;"));
  EXPECT_NE(limit.get<std::string>().find("10"), std::string::npos) << limit;
  EXPECT_EQ(life().tab_ids().size(), 10u);
  EXPECT_EQ(life().eval("return [tabCounter, Object.keys(tabsData).length, "
                        "document.getElementById('iframeContainer').childElementCount];"),
            Json::array({10, 10, 10}));
  EXPECT_EQ(life().saved(), saved);
  EXPECT_EQ(life().active_tab(), "tab-10");

  // Below the cap again, the next tab takes a number never used before.
  life().eval("closeCustomAlert();");
  life().click_close("tab-4");
  life().click_new_tab();
  EXPECT_EQ(life().tab_ids().back(), "tab-11");
  EXPECT_EQ(life().active_tab(), "tab-11");
  EXPECT_EQ(life().alert(), nullptr);
}

TEST_F(PageTabs, ClosingLeavesTheActiveTabOrHandsOverToTheRightmost) {
  for (int i = 0; i < 4; ++i) life().click_new_tab();
  ASSERT_EQ(life().tab_ids(), (Ids{"tab-1", "tab-2", "tab-3", "tab-4", "tab-5"}));
  // Notes every tab button that is given the active look.
  life().eval(R"JS(
    window.__madeActive = [];
    new MutationObserver((records) => {
      for (const r of records) if (r.target.classList.contains('active')) window.__madeActive.push(r.target.id);
    }).observe(document.getElementById('tabList'), { attributes: true, subtree: true, attributeFilter: ['class'] });
  )JS");

  struct Step {
    const char* switch_to;  // a tab to click first, or null
    const char* close;
    Ids left;
    const char* active;
  };
  const Step steps[] = {
      {nullptr, "tab-3", {"tab-1", "tab-2", "tab-4", "tab-5"}, "tab-5"},
      // The active tab's neighbours are not chosen: the rightmost tab is.
      {"tab-2", "tab-2", {"tab-1", "tab-4", "tab-5"}, "tab-5"},
      {"tab-1", "tab-5", {"tab-1", "tab-4"}, "tab-1"},
      {"tab-4", "tab-4", {"tab-1"}, "tab-1"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.close);
    if (step.switch_to) {
      // xdotool is done once the X server has the click; the page gets it
      // later, after scripts sent meanwhile, so wait for what it does.
      life().real_click("#title-" + std::string(step.switch_to));
      ASSERT_TRUE(life().wait_for("document.getElementById(" + js("btn-" + std::string(step.switch_to)) +
                                  ").classList.contains('active')"));
      ASSERT_EQ(life().active_tab(), step.switch_to);
    }
    life().eval("window.__madeActive = [];");
    life().real_click("#btn-" + std::string(step.close) + " .tab-close");
    ASSERT_TRUE(life().wait_for("!document.getElementById(" + js("btn-" + std::string(step.close)) + ")"));
    EXPECT_EQ(life().tab_ids(), step.left);
    EXPECT_EQ(life().active_tab(), step.active);
    EXPECT_EQ(life().eval("return [document.getElementById(" + js("iframe-" + std::string(step.close)) + "), " +
                          js(step.close) + " in tabsData];"),
              Json::array({nullptr, false}));
    // The closing tab never took the active look, not even for a moment.
    const Json made_active = life().eval("return window.__madeActive;");
    EXPECT_EQ(std::count(made_active.begin(), made_active.end(), "btn-" + std::string(step.close)), 0) << made_active;
  }
  // The main tab has no close control and is always left.
  EXPECT_EQ(life().eval("return document.querySelectorAll('.tab-close').length;"), 0);
  life().click_new_tab();
  EXPECT_EQ(life().tab_ids(), (Ids{"tab-1", "tab-6"}));
}

TEST_F(PageTabs, SwitchingShowsOneFrameAndReloadsNothing) {
  life().click_new_tab();
  life().click_new_tab();
  ASSERT_TRUE(life().wait_ready("tab-2"));
  ASSERT_TRUE(life().wait_ready("tab-3"));
  ASSERT_EQ(server_.http.count_requests("/"), 3u);
  const std::string shown = R"JS(
    return [...document.querySelectorAll('iframe')].map((f) => getComputedStyle(f).display);
  )JS";
  for (const char* id : {"tab-2", "tab-1", "tab-3", "tab-3"}) {
    SCOPED_TRACE(id);
    life().click_tab(id);
    EXPECT_EQ(life().active_tab(), id);
    Json expected = Json::array({"none", "none", "none"});
    expected[std::stoul(std::string(id).substr(4)) - 1] = "block";
    EXPECT_EQ(life().eval(shown), expected);
  }
  // A hidden frame goes on running: its page still reports.
  life().click_tab("tab-1");
  life().post_from_tab("tab-2", {{"type", "UPDATE_TITLE"}, {"title", "Raporty"}});
  EXPECT_EQ(life().labels(), (Ids{"System Morv", "Raporty", "New Session"}));
  EXPECT_EQ(server_.http.count_requests("/"), 3u);
  // Switching writes nothing.
  life().seed_saved("untouched");
  life().click_tab("tab-3");
  life().click_tab("tab-2");
  EXPECT_EQ(life().saved(), "untouched");
}

TEST_F(PageTabs, ActiveTabKeepsItsLookUnderThePointer) {
  life().click_new_tab();
  life().click_tab("tab-1");
  // Moves the pointer and waits until the page has seen it there.
  const auto move_pointer = [&](std::pair<int, int> point, const std::string& seen) {
    life().launcher().xdotool(
        {"mousemove", "--window", "{window}", std::to_string(point.first), std::to_string(point.second)});
    ASSERT_TRUE(life().wait_for(seen));
  };
  const auto hover = [&](const std::string& id) {
    move_pointer(life().centre("#btn-" + id), "document.getElementById(" + js("btn-" + id) + ").matches(':hover')");
  };
  // The pointer stays where the last test left it. A page that has seen
  // it once hovers whatever comes under it later without a move, late: when
  // the element it was over goes (the setup card), a new tab may be there.
  // So it goes to the empty end of the bar, and the page must see it there.
  const Json end = life().eval(R"JS(
    const bar = document.querySelector('.tab-bar').getBoundingClientRect();
    const x = Math.round(bar.right - 10), y = Math.round(bar.top + bar.height / 2);
    return [x, y, document.elementFromPoint(x, y).className];
  )JS");
  ASSERT_EQ(end[2], "tab-bar");
  move_pointer({end[0].get<int>(), end[1].get<int>()},
               "document.querySelector('.tab-bar').matches(':hover') && !document.querySelector('.tab:hover')");

  const auto look = [&](const std::string& id) {
    // Once the colours' transition has run its course (reading the style
    // first starts one that is due): a fixed pause is too short on a loaded
    // machine, where the animation's frames come late.
    const std::string button = "document.getElementById(" + js("btn-" + id) + ")";
    EXPECT_TRUE(
        life().wait_for("getComputedStyle(" + button + ").color && " + button + ".getAnimations().length === 0"));
    return life().eval("const s = getComputedStyle(" + button +
                       "); return [s.backgroundColor, s.color, s.fontWeight];");
  };
  const Json active = Json::parse(R"J(["rgb(241, 245, 249)", "rgb(15, 23, 42)", "600"])J");
  const Json inactive = Json::parse(R"J(["rgb(51, 65, 85)", "rgb(148, 163, 184)", "400"])J");
  const Json hovered = Json::parse(R"J(["rgb(71, 85, 105)", "rgb(203, 213, 225)", "400"])J");
  EXPECT_EQ(look("tab-1"), active);
  EXPECT_EQ(look("tab-2"), inactive);

  hover("tab-1");
  EXPECT_EQ(look("tab-1"), active);
  hover("tab-2");
  EXPECT_EQ(look("tab-2"), hovered);
  EXPECT_EQ(look("tab-1"), active);
}

// Sets an environment variable for the web processes started meanwhile.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = g_getenv(name)) old_ = old;
    g_setenv(name, value, TRUE);
  }
  ~ScopedEnv() {
    if (old_) {
      g_setenv(name_, old_->c_str(), TRUE);
    } else {
      g_unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(PageTabs, CrowdedBarScrollsSidewaysAndKeepsThePlusButton) {
  // Restored tabs are not capped, so a long list gives more than the bar holds.
  std::vector<Saved> many;
  for (int i = 0; i < 25; ++i) {
    many.push_back({"A rather long title of tab " + std::to_string(i), server_.base() + "/none"});
  }
  // Classic scroll bars, which take room, unlike overlay ones; the web
  // process reads the variable when it starts.
  life_.reset();
  ScopedEnv classic("GTK_OVERLAY_SCROLLING", "0");
  life_ = std::make_unique<Life>(home_);
  // Seeded and restored within one web context: a new context may read the
  // storage before an old one has written it out.
  life().seed_saved(saved_list(many));
  life().reload();
  ASSERT_TRUE(life().wait_workspace());
  ASSERT_EQ(life().tab_ids().size(), 26u);
  const Json bar = life().eval(R"JS(
    const list = document.getElementById('tabList');
    const plus = document.querySelector('.new-tab-btn').getBoundingClientRect();
    const widths = [...list.children].map((t) => t.getBoundingClientRect().width);
    const listBox = list.getBoundingClientRect();
    return { min: Math.min(...widths), max: Math.max(...widths), scrolls: list.scrollWidth > list.clientWidth,
             overflow: getComputedStyle(list).overflowX, scrollbar: list.offsetHeight - list.clientHeight,
             plusAfterList: plus.left >= listBox.right - 0.5, plusInside: plus.right <= innerWidth,
             plusShown: plus.width > 0 && document.elementFromPoint(plus.left + plus.width / 2,
                                                                    plus.top + plus.height / 2)
                                              .classList.contains('new-tab-btn') };
  )JS");
  EXPECT_EQ(bar["min"], 100);
  EXPECT_EQ(bar["max"], 100);
  EXPECT_EQ(bar["scrolls"], true);
  EXPECT_EQ(bar["overflow"], "auto");
  EXPECT_EQ(bar["scrollbar"], 0) << "the tab list shows a scroll bar";
  EXPECT_EQ(bar["plusAfterList"], true);
  EXPECT_EQ(bar["plusInside"], true);
  EXPECT_EQ(bar["plusShown"], true);

  // With few tabs a long title is cut at 180px, and "+" follows the last tab.
  life().seed_saved(saved_list({{"A title far too long to fit into a tab of at most 180px", server_.base()}}));
  life().reload();
  ASSERT_TRUE(life().wait_workspace());
  EXPECT_EQ(life().eval(R"JS(
    const tab = document.getElementById('btn-tab-2').getBoundingClientRect();
    const label = document.getElementById('title-tab-2');
    const plus = document.querySelector('.new-tab-btn').getBoundingClientRect();
    return [tab.width, label.scrollWidth > label.clientWidth, Math.round(plus.left - tab.right)];
  )JS"),
            Json::array({180, true, 2}));
}

TEST_F(PageTabs, FramesOfTheLaunchersOwnOriginAreReadWhenTheyLoad) {
  // A tab on a document of the launcher's own origin: its title is read at
  // each load; an empty title and "about:blank" change nothing.
  life().eval("openTab('Blank', 'about:blank');");
  ASSERT_EQ(life().tab_ids(), (Ids{"tab-1", "tab-2"}));
  life().seed_saved("untouched");
  life().eval(R"JS(
    const frame = document.getElementById('iframe-tab-2');
    await new Promise((resolve) => {
      frame.addEventListener('load', resolve, { once: true });
      frame.contentWindow.location.reload();
    });
  )JS");
  EXPECT_EQ(life().labels(), (Ids{"System Morv", "Blank"}));
  EXPECT_EQ(life().saved(), "untouched");

  life().eval(R"JS(
    const frame = document.getElementById('iframe-tab-2');
    await new Promise((resolve) => {
      frame.addEventListener('load', resolve, { once: true });
      const doc = frame.contentDocument;
      doc.open();
      doc.write('<!DOCTYPE html><title>Own &lt;page&gt;</title>');
      doc.close();
    });
  )JS");
  EXPECT_EQ(life().labels(), (Ids{"System Morv", "Own <page>"}));
  // The title is kept; the launcher's own address is no web address and is not.
  EXPECT_EQ(life().saved(), saved_list({{"Own <page>", "about:blank"}}));
}

}  // namespace
}  // namespace morv::e2e::page

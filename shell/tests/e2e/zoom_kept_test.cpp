// The zoom keys zoom the pages and leave the launcher's own parts at their
// size; the zoom that the keys set is the next start's zoom; a kept level
// that cannot be used starts at 1.0 without complaint.

#include <glib/gstdio.h>

#include <cmath>
#include <utility>

#include "harness.h"
#include "zoom_level.h"

namespace morv::e2e {
namespace {

constexpr const char* kServer = "192.0.2.71";
constexpr const char* kOtherSite = "192.0.2.73";

// A page that tells the launcher page its width in its own pixels, with the
// same page of another site framed across its whole width.
std::string sized_page(const std::string& name, const std::string& nested) {
  return "<!DOCTYPE html><html><head><meta charset='utf-8'><title>start</title></head><body style='margin:0'>" +
         nested +
         "<p>page</p><script>addEventListener('message', (e) => {"
         " for (let i = 0; i < frames.length; i++) frames[i].postMessage(e.data, '*');"
         " top.postMessage({ type: 'WIDTH', name: '" +
         name + "', seq: e.data, width: innerWidth }, '*'); });</script></body></html>";
}

class ZoomKeptTest : public testing::Test {
 protected:
  void SetUp() override {
    home_.store_address(kServer);
    server_.page("/",
                 sized_page("tab", "<iframe src='" + other_.origin() +
                                       "/nested' style='display:block;border:0;width:100%;height:100px'></iframe>"));
    other_.page("/nested", sized_page("nested", ""));
  }

  // A start of the launcher with its first tab shown, so the keys act.
  std::unique_ptr<Launcher> start() {
    auto launcher = std::make_unique<Launcher>(home_);
    launcher->wait_loaded();
    EXPECT_TRUE(launcher->wait_for("document.querySelectorAll('.app-iframe').length === 1"));
    return launcher;
  }

  // The tab bar as it is on screen.
  static std::string tab_bar(const Launcher& launcher) {
    return view_pixels(launcher.web_view(),
                       {0, 0, gtk_widget_get_allocated_width(GTK_WIDGET(launcher.web_view())), 32});
  }

  double zoom(const Launcher& launcher) const { return webkit_web_view_get_zoom_level(launcher.web_view()); }
  std::string zoom_file() const { return home_.site_data().data_dir + "/" + std::string(kZoomFileName); }

  // The level in the file, or nullopt when there is no file.
  std::optional<double> kept_level() const {
    const auto text = read_file(zoom_file());
    return text ? std::optional<double>(parse_zoom_level(*text)) : std::nullopt;
  }

  TestHome home_;
  LoopbackServer server_{kServer};
  LoopbackServer other_{kOtherSite};
};

TEST_F(ZoomKeptTest, LevelSetWithTheKeysSurvivesARestart) {
  auto first = start();
  EXPECT_EQ(zoom(*first), 1.0);
  ASSERT_TRUE(first->wait_for("document.querySelector('.tab-bar').getBoundingClientRect().width > 0"));
  std::string unzoomed_bar;
  // Once painted, twice alike.
  ASSERT_TRUE(run_until([&] {
    const std::string now = tab_bar(*first);
    const bool same = now == unzoomed_bar;
    unzoomed_bar = now;
    return same;
  }));
  first->keys({"ctrl+plus"});
  ASSERT_TRUE(run_until([&] { return zoom(*first) > 1.05; }));
  first->keys({"ctrl+plus"});
  ASSERT_TRUE(run_until([&] { return zoom(*first) > 1.15; }));
  const double level = zoom(*first);
  EXPECT_EQ(kept_level(), level);
  first.reset();

  auto second = start();
  EXPECT_EQ(zoom(*second), level);
  // The tab bar keeps its size from the first paint of the new start.
  EXPECT_TRUE(run_until([&] { return tab_bar(*second) == unzoomed_bar; }));
  // Back to the default, and that is kept too.
  second->keys({"ctrl+0"});
  ASSERT_TRUE(run_until([&] { return zoom(*second) == 1.0; }));
  second.reset();
  EXPECT_EQ(zoom(*start()), 1.0);
}

TEST_F(ZoomKeptTest, TheKeysZoomThePagesButNotTheLaunchersOwnParts) {
  auto launcher = start();
  Launcher& shown = *launcher;
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(shown.web_view()));
  shown.eval(
      "window.__widths = []; addEventListener('message', (e) => {"
      " if (e.data && e.data.type === 'WIDTH') __widths.push(e.data); });");
  // The widths of the tab's page and of the page framed in it, in their own pixels.
  int seq = 0;
  // Asked again until both have loaded and answer.
  auto page_widths = [&] {
    std::string number;
    for (int attempt = 0; attempt < 20; ++attempt) {
      number = std::to_string(++seq);
      shown.eval("document.getElementById('iframe-tab-1').contentWindow.postMessage(" + number + ", '*');");
      const std::string answered = "return __widths.filter((w) => w.seq === " + number + ").length === 2;";
      if (run_until([&] { return shown.eval(answered) == Json(true); }, 1s)) break;
    }
    return shown.eval("const w = __widths.filter((w) => w.seq === " + number +
                      "); return [w.find((w) => w.name === 'tab').width, w.find((w) => w.name === 'nested').width];");
  };
  // The launcher's own message card, as it is on screen.
  auto card = [&] {
    shown.eval("showCustomAlert('Zoom');");
    const Json box = shown.eval(
        "const r = document.querySelector('#customAlertOverlay .card').getBoundingClientRect();"
        "return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];");
    const GdkRectangle area{box[0].get<int>(), box[1].get<int>(), box[2].get<int>(), box[3].get<int>()};
    std::string before, now;
    // Once painted, twice alike.
    EXPECT_TRUE(run_until([&] {
      before = std::exchange(now, view_pixels(shown.web_view(), area));
      return !now.empty() && now == before;
    }));
    shown.eval("closeCustomAlert();");
    return now;
  };
  EXPECT_EQ(page_widths(), Json::array({width, width}));
  std::string bar;
  ASSERT_TRUE(run_until([&] { return !std::exchange(bar, tab_bar(shown)).empty() && bar == tab_bar(shown); }));
  const std::string unzoomed_card = card();

  struct Step {
    std::vector<std::string> keys;
    double level;
  };
  const Step steps[] = {{{"ctrl+plus", "ctrl+plus"}, 1.21}, {{"ctrl+0", "ctrl+minus", "ctrl+minus"}, 1 / 1.21}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.level);
    shown.keys(step.keys);
    ASSERT_TRUE(run_until([&] { return std::abs(zoom(shown) - step.level) < 1e-9; }));
    // The pages are zoomed: fewer or more of their pixels fit across.
    const int expected = static_cast<int>(width / step.level);
    const Json widths = page_widths();
    EXPECT_NEAR(widths[0].get<int>(), expected, 1) << widths;
    EXPECT_NEAR(widths[1].get<int>(), expected, 1) << widths;
    // The tab bar and the card look exactly as before.
    EXPECT_TRUE(run_until([&] { return tab_bar(shown) == bar; }));
    EXPECT_TRUE(card() == unzoomed_card);
  }
}

TEST_F(ZoomKeptTest, BrokenKeptLevelStartsAtTheDefaultWithoutComplaint) {
  const std::string folder = home_.site_data().data_dir;
  ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
  ASSERT_TRUE(g_file_set_contents(zoom_file().c_str(), "2.5garbage\x01", -1, nullptr));
  {
    StderrCapture stderr_capture;
    auto launcher = start();
    EXPECT_EQ(zoom(*launcher), 1.0);
    EXPECT_EQ(launcher->console_errors(), std::vector<std::string>{});
    // The next zoom key replaces the broken file.
    launcher->keys({"ctrl+minus"});
    ASSERT_TRUE(run_until([&] { return zoom(*launcher) < 0.95; }));
    EXPECT_EQ(kept_level(), zoom(*launcher));
    launcher.reset();
    EXPECT_EQ(glib_complaints(stderr_capture.stop()), std::vector<std::string>{});
  }

  // A folder in the file's place can be neither read nor replaced: the keys
  // still zoom this run.
  ASSERT_EQ(g_remove(zoom_file().c_str()), 0);
  ASSERT_EQ(g_mkdir(zoom_file().c_str(), 0700), 0);
  StderrCapture stderr_capture;
  auto launcher = start();
  EXPECT_EQ(zoom(*launcher), 1.0);
  launcher->keys({"ctrl+plus"});
  ASSERT_TRUE(run_until([&] { return zoom(*launcher) > 1.05; }));
  launcher.reset();
  EXPECT_EQ(glib_complaints(stderr_capture.stop()), std::vector<std::string>{});
}

}  // namespace
}  // namespace morv::e2e

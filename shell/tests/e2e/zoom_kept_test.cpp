// The zoom that the keys set is the next start's zoom; a kept level that
// cannot be used starts at 1.0 without complaint.

#include <glib/gstdio.h>

#include "harness.h"
#include "zoom_level.h"

namespace morv::e2e {
namespace {

constexpr const char* kServer = "192.0.2.71";

class ZoomKeptTest : public testing::Test {
 protected:
  void SetUp() override {
    home_.store_address(kServer);
    server_.page("/", "<!DOCTYPE html><title>start</title><p>page</p>");
  }

  // A start of the launcher with its first tab shown, so the keys act.
  std::unique_ptr<Launcher> start() {
    auto launcher = std::make_unique<Launcher>(home_);
    launcher->wait_loaded();
    EXPECT_TRUE(launcher->wait_for("document.querySelectorAll('.app-iframe').length === 1"));
    return launcher;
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
};

TEST_F(ZoomKeptTest, LevelSetWithTheKeysSurvivesARestart) {
  auto first = start();
  EXPECT_EQ(zoom(*first), 1.0);
  first->keys({"ctrl+plus"});
  ASSERT_TRUE(run_until([&] { return zoom(*first) > 1.05; }));
  first->keys({"ctrl+plus"});
  ASSERT_TRUE(run_until([&] { return zoom(*first) > 1.15; }));
  const double level = zoom(*first);
  EXPECT_EQ(kept_level(), level);
  first.reset();

  auto second = start();
  EXPECT_EQ(zoom(*second), level);
  // Back to the default, and that is kept too.
  second->keys({"ctrl+0"});
  ASSERT_TRUE(run_until([&] { return zoom(*second) == 1.0; }));
  second.reset();
  EXPECT_EQ(zoom(*start()), 1.0);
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

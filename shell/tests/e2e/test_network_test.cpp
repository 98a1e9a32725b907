// The launcher reaches its server, and a nested page of another host, on
// the test network: addresses off loopback, as on the user's network.

#include "harness.h"

namespace morv::e2e {
namespace {

TEST(TestNetwork, LauncherShowsItsServerAndANestedHostOffLoopback) {
  LoopbackServer server("192.0.2.2");
  LoopbackServer other("192.0.2.3");
  server.page(
      "/",
      "<!DOCTYPE html><script>parent.postMessage({type: 'UPDATE_TITLE', title: 'served by ' + location.hostname}, "
      "'*')</script><iframe src=\"" +
          other.origin() + "/nested\"></iframe>");
  other.page("/nested", "<!DOCTYPE html><p>nested</p>");

  TestHome home;
  home.store_address(server.address());
  Launcher launcher(home);
  launcher.wait_loaded();
  EXPECT_TRUE(launcher.wait_for("document.querySelector('.tab-title')?.textContent === 'served by 192.0.2.2'"));
  EXPECT_TRUE(other.wait_for_request("/nested"));
}

}  // namespace
}  // namespace morv::e2e

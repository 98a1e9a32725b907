// The real morv-app closed through the window manager while a page's
// dialog or the print dialog is up over its window: it ends, status 0.

#include "app_process.h"
#include "harness.h"

namespace morv::e2e {
namespace {

TEST(WindowCloseWithDialogs, TheWindowManagersCloseEndsTheProgramWhileADialogIsUp) {
  struct Case {
    const char* name;
    const char* script;  // what the tab's page does when it has loaded
  };
  const Case cases[] = {{"alert", "alert('Wait')"}, {"print", "print()"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHome home;
    home.store_address("127.0.0.46");
    LoopbackServer server("127.0.0.46");
    server.page("/", std::string("<!DOCTYPE html><title>start</title><script>addEventListener('load', () => ") +
                         c.script + ");</script>");
    App app(home);
    ASSERT_TRUE(app.started());
    std::string window;
    ASSERT_TRUE(run_until(
        [&] {
          const auto main = app.windows("^System Morv$");
          if (!main.empty()) window = main[0];
          return !window.empty();
        },
        30s))
        << app.error_output();
    ASSERT_TRUE(server.wait_for_request("/"));
    // The dialog is on screen over the window.
    ASSERT_TRUE(run_until([&] { return app.windows().size() >= 2; }, 30s)) << app.error_output();
    EXPECT_EQ(app.close(window), 0) << app.error_output();
  }
}

}  // namespace
}  // namespace morv::e2e

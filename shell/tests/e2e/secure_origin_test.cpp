// The user's server, reached over plain HTTP on a non-loopback address,
// gets what a secure origin gets; other sites gain nothing gated on it.

#include "permission_probe.h"

namespace morv::e2e::page {
namespace {

// The user's server and another site, both on the test network: the
// engine meets them as servers on the user's network, not as loopback.
constexpr const char* kServer = "192.0.2.2";
constexpr const char* kOtherSite = "192.0.2.3";

class SecureOriginTest : public testing::Test {
 protected:
  void SetUp() override {
    home_.store_address(kServer);
    server_.page("/", probe_page(server_.origin() + "/"));
    other_.page("/", probe_page(other_.origin() + "/"));
    life_ = std::make_unique<Life>(home_);
    ASSERT_TRUE(life_->wait_workspace());
    tab_ = life_->tab_ids().at(0);
    ASSERT_TRUE(life_->wait_ready(tab_));
  }

  TestHome home_;
  LoopbackServer server_{kServer};
  LoopbackServer other_{kOtherSite};
  std::unique_ptr<Life> life_;
  std::string tab_;
};

Json state(const Json& report) { return report.at("data").at("answers").at(0); }

TEST_F(SecureOriginTest, TheServersPagesAreSecureContextsWhereTheBareEngineSaysNo) {
  const Json tab = ask_probe(*life_, frame_window(tab_), "state");
  ASSERT_FALSE(tab.is_null());
  EXPECT_EQ(tab.at("origin"), server_.origin());
  // Writing the clipboard still needs the user's action.
  EXPECT_EQ(state(tab), Json({{"secure", true},
                              {"clipboard", "object"},
                              {"subtle", "object"},
                              {"notification", "granted"},
                              {"copyAtLoad", "NotAllowedError"}}));

  // The same page in a view of the engine's own defaults: the test network
  // is not what makes it secure.
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new());
  GtkWidget* window = gtk_offscreen_window_new();
  auto* bare = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(bare));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(bare, (server_.origin() + "/").c_str());
  ASSERT_TRUE(run_until([&] { return webkit_web_view_get_estimated_load_progress(bare) == 1.0; }));
  EXPECT_EQ(eval_in(bare, "return await ask.state();"), Json({{"secure", false},
                                                              {"clipboard", "undefined"},
                                                              {"subtle", "undefined"},
                                                              {"notification", "denied"},
                                                              {"copyAtLoad", "not tried"}}));
  gtk_widget_destroy(window);
}

TEST_F(SecureOriginTest, ACopyButtonWritesTheXClipboardAfterARealClick) {
  // The copy button is the first 80 pixels of the tab's page.
  const Json frame = life_->eval("const r = document.getElementById(" + js("iframe-" + tab_) +
                                 ").getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top)];");
  life_->launcher().click(frame[0].get<int>() + 150, frame[1].get<int>() + 40);
  ASSERT_TRUE(life_->wait_for("__probe.some((p) => p.data && p.data.kind === 'click-copy')"));
  EXPECT_EQ(life_->eval("return __probe.find((p) => p.data && p.data.kind === 'click-copy').data.answers[0];"),
            "written");
  const CommandOutput clipboard = run_command({"xclip", "-selection", "clipboard", "-o"});
  EXPECT_EQ(clipboard.status, 0);
  EXPECT_EQ(clipboard.out, "copied from 192.0.2.2:8000");
}

TEST_F(SecureOriginTest, TheServersPopupWindowsAreSecureContextsToo) {
  server_.page("/popup",
               "<!DOCTYPE html><script>fetch('/popup-' + isSecureContext + '-' + typeof navigator.clipboard)</script>");
  server_.page("/opener",
               "<!DOCTYPE html><body style='margin:0'><div style='height:100vh' "
               "onclick=\"window.open('/popup', 'popup', 'width=400,height=300')\">open</div>"
               "<script>addEventListener('load', () => fetch('/opener-loaded'))</script></body>");
  life_->eval("document.getElementById(" + js("iframe-" + tab_) + ").src = " + js(server_.origin() + "/opener") + ";");
  ASSERT_TRUE(server_.wait_for_request("/opener-loaded"));
  const Json frame = life_->eval("const r = document.getElementById(" + js("iframe-" + tab_) +
                                 ").getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top)];");
  life_->launcher().click(frame[0].get<int>() + 150, frame[1].get<int>() + 100);
  EXPECT_TRUE(server_.wait_for_request("/popup-true-object"));
}

TEST_F(SecureOriginTest, OtherSitesGetNoPermissionFromIt) {
  life_->eval(frame_window(tab_) + ".postMessage(" + js({{"nest", other_.origin() + "/"}}) + ", '*');");
  ASSERT_TRUE(life_->wait_ready("nested:" + tab_));
  const Json nested = ask_probe(*life_, nested_window(tab_), "state");
  ASSERT_FALSE(nested.is_null());
  EXPECT_EQ(nested.at("origin"), other_.origin());
  // The engine's switch holds for the whole view: a framed site is a secure
  // context too, but nothing that needs a permission comes of it.
  EXPECT_EQ(state(nested).at("secure"), true);
  EXPECT_EQ(state(nested).at("copyAtLoad"), "NotAllowedError");
  EXPECT_EQ(state(nested).at("notification"), "default");
  EXPECT_EQ(ask_probe(*life_, nested_window(tab_), "notification").at("data").at("answers"), Json({"denied"}));
}

}  // namespace
}  // namespace morv::e2e::page

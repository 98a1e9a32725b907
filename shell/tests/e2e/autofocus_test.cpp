// A tab page's `autofocus` field has the keys when the page is shown: right
// after the start, in a new tab, and in a restored tab when it is first
// shown, while what the user focused later wins and a nested page of
// another origin takes nothing. The user's server is on the test network,
// as on the user's own.

#include "page_fixture.h"

namespace morv::e2e::page {
namespace {

constexpr const char* kServer = "192.0.2.2";
constexpr const char* kOther = "192.0.2.3";

// A sign-in form whose name field asks for the focus, with a page of
// another origin framed above it that asks for it too. It tells the
// launcher what has the focus and what its fields hold when asked.
std::string sign_in_page(const std::string& nested) {
  return R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Sign in</title></head>
<body style="margin:0;height:100vh">
<iframe id="nested" src=")HTML" +
         nested + R"HTML(" style="position:absolute;left:400px;top:10px;width:300px;height:80px"></iframe>
<form method="post" action="/login">
<input id="username" name="username" autofocus style="position:absolute;left:10px;top:10px;width:300px;height:30px">
<input id="password" name="password" type="password" style="position:absolute;left:10px;top:60px;width:300px;height:30px">
<input type="submit" value="Sign in" style="position:absolute;left:10px;top:110px">
</form>
<script>
window.addEventListener('message', (event) => {
  if (!event.data || event.data.report === undefined) return;
  const a = document.activeElement;
  top.postMessage({ type: 'REPORT', seq: event.data.report, active: a ? (a.id || a.tagName) : null,
                    hasFocus: document.hasFocus(), username: document.getElementById('username').value,
                    password: document.getElementById('password').value }, '*');
});
window.addEventListener('load', () => top.postMessage({ type: 'READY', href: location.href }, '*'));
</script></body></html>)HTML";
}

// Tells its own server about every key it gets.
constexpr const char* kNestedPage = R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<input id="nested-field" autofocus oninput="fetch('/typed?value=' + encodeURIComponent(this.value))">
</body></html>)HTML";

class Autofocus : public testing::Test {
 protected:
  void SetUp() override {
    other_.page("/nested", kNestedPage);
    const std::string page = sign_in_page(other_.origin() + "/nested");
    http_.page("/signin", page);
    http_.handle("/login", [this](SoupServerMessage* message, const std::string&) {
      SoupMessageBody* body = soup_server_message_get_request_body(message);
      logins_.emplace_back(body->data ? std::string(body->data, static_cast<std::size_t>(body->length)) : "");
      soup_server_message_set_status(message, 200, nullptr);
      static constexpr char kDone[] = "<!DOCTYPE html><title>Signed in</title><p>Welcome</p>";
      soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, kDone, sizeof kDone - 1);
    });
  }

  void TearDown() override { EXPECT_EQ(glib_complaints(stderr_.stop()), std::vector<std::string>{}); }

  void start() {
    home_.store_address(http_.address());
    life_ = std::make_unique<Life>(home_);
    ASSERT_TRUE(life_->wait_workspace());
  }

  Life& life() { return *life_; }
  Launcher& launcher() { return life_->launcher(); }

  Json report(const std::string& tab) { return frame_report(life(), tab, ++seq_); }

  // Typed keys reach the page one after another, after xdotool has returned
  // and after a script run in the meantime: ask again until `field` holds
  // `value` or the time is up.
  Json report_once_typed(const std::string& tab, const std::string& field, const std::string& value) {
    Json last;
    run_until([&] {
      last = report(tab);
      return last.is_object() && last.value(field, "") == value;
    });
    return last;
  }

  // The keys of a word, one by one.
  static std::vector<std::string> typed(const std::string& word) {
    std::vector<std::string> keys;
    for (char c : word) keys.emplace_back(1, c);
    return keys;
  }

  void sign_in(const std::string& name, const std::string& password) {
    std::vector<std::string> keys = typed(name);
    keys.emplace_back("Tab");
    for (auto& key : typed(password)) keys.push_back(key);
    keys.emplace_back("Return");
    launcher().keys(keys);
  }

  StderrCapture stderr_;
  TestHome home_;
  LoopbackServer http_{kServer};
  LoopbackServer other_{kOther};
  std::vector<std::string> logins_;
  std::unique_ptr<Life> life_;
  int seq_ = 0;
};

TEST_F(Autofocus, TheSignInTakesTheKeysRightAfterTheStartAndInANewTab) {
  http_.page("/", sign_in_page(other_.origin() + "/nested"));
  start();
  ASSERT_TRUE(life().wait_ready("tab-1"));
  // No click: the keys go where the page asked.
  sign_in("alice", "secret");
  ASSERT_TRUE(run_until([&] { return logins_.size() == 1; }));
  EXPECT_EQ(logins_[0], "username=alice&password=secret");

  // The launcher's own keys still act; the new tab's page asks again.
  launcher().keys({"ctrl+t"});
  ASSERT_TRUE(life().wait_for("document.querySelectorAll('.tab').length === 2"));
  ASSERT_TRUE(life().wait_ready("tab-2"));
  sign_in("bob", "hunter2");
  ASSERT_TRUE(run_until([&] { return logins_.size() == 2; }));
  EXPECT_EQ(logins_[1], "username=bob&password=hunter2");
  // The framed page of another origin asked for the focus too, and got no key.
  EXPECT_EQ(other_.count_requests("/typed"), 0u);
}

TEST_F(Autofocus, ARestoredTabTakesItsFieldWhenFirstShownAndKeepsWhatTheUserChoseLater) {
  http_.page("/", kRelayPage);
  start();
  life().seed_saved(saved_list({{"sign in", http_.origin() + "/signin"}}));
  life().reload();
  ASSERT_TRUE(life().wait_workspace());
  ASSERT_TRUE(life().wait_ready("tab-1"));
  ASSERT_TRUE(life().wait_ready("tab-2"));
  // Hidden, the page takes no key.
  launcher().keys({"q"});
  ASSERT_TRUE(life().wait_for("true"));
  Json hidden = report("tab-2");
  EXPECT_EQ(hidden["hasFocus"], false) << hidden;
  EXPECT_EQ(hidden["username"], "") << hidden;

  life().real_click("#title-tab-2");
  ASSERT_TRUE(life().wait_for("document.getElementById('btn-tab-2').classList.contains('active')"));
  launcher().keys(typed("carol"));
  Json shown = report_once_typed("tab-2", "username", "carol");
  EXPECT_EQ(shown["active"], "username") << shown;
  EXPECT_EQ(shown["username"], "carol") << shown;

  // The user moves to the password field; away and back, it keeps the keys.
  const Json box = life().eval(
      "const r = document.getElementById('iframe-tab-2').getBoundingClientRect();"
      "return [Math.round(r.left), Math.round(r.top)];");
  launcher().click(box[0].get<int>() + 160, box[1].get<int>() + 75);
  launcher().keys({"x", "ctrl+1"});
  ASSERT_TRUE(life().wait_for("document.getElementById('btn-tab-1').classList.contains('active')"));
  launcher().keys({"ctrl+2"});
  ASSERT_TRUE(life().wait_for("document.getElementById('btn-tab-2').classList.contains('active')"));
  launcher().keys({"y"});
  shown = report_once_typed("tab-2", "password", "xy");
  EXPECT_EQ(shown["active"], "password") << shown;
  EXPECT_EQ(shown["username"], "carol") << shown;
  EXPECT_EQ(shown["password"], "xy") << shown;
  EXPECT_EQ(other_.count_requests("/typed"), 0u);
}

}  // namespace
}  // namespace morv::e2e::page

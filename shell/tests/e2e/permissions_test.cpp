// Permission requests: the user's server (on the test network) may notify
// without a question and asks the user for the camera, the microphone and
// the location, one dialog at a time, whose "Allow" takes no key or click
// of its first moment; framed sites and popups get nothing, whatever the
// server's pages hand on to them.

#include <map>

#include "permission_probe.h"
#include "permission_rules.h"

namespace morv::e2e::page {
namespace {

constexpr const char* kServer = "192.0.2.2";
constexpr const char* kOtherSite = "192.0.2.4";
constexpr const char* kThirdSite = "192.0.2.5";

// Counts the permission requests that reach any web view, before any
// handler of the shell sees them.
class ViewRequests {
 public:
  ViewRequests()
      : signal_(g_signal_lookup("permission-request", WEBKIT_TYPE_WEB_VIEW)),
        hook_(g_signal_add_emission_hook(
            signal_, 0,
            +[](GSignalInvocationHint*, guint, const GValue*, gpointer count) -> gboolean {
              ++*static_cast<int*>(count);
              return TRUE;
            },
            &count_, nullptr)) {}
  ~ViewRequests() { g_signal_remove_emission_hook(signal_, hook_); }
  ViewRequests(const ViewRequests&) = delete;
  ViewRequests& operator=(const ViewRequests&) = delete;
  int count() const { return count_; }

 private:
  int count_ = 0;
  guint signal_;
  gulong hook_;
};

// When each widget last got `signal`, taken as the signal starts (so no
// later than what its handlers do then); a widget that `counts` refuses at
// that moment is not noted.
class SignalTimes {
 public:
  using Filter = bool (*)(GtkWidget*);
  SignalTimes(const char* signal, Filter counts)
      : counts_(counts),
        signal_(g_signal_lookup(signal, GTK_TYPE_WIDGET)),
        hook_(g_signal_add_emission_hook(
            signal_, 0,
            +[](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
              auto* self = static_cast<SignalTimes*>(data);
              auto* widget = GTK_WIDGET(g_value_get_object(&values[0]));
              if (self->counts_(widget)) self->times_[widget] = std::chrono::steady_clock::now();
              return TRUE;
            },
            this, nullptr)) {}
  ~SignalTimes() { g_signal_remove_emission_hook(signal_, hook_); }
  SignalTimes(const SignalTimes&) = delete;
  SignalTimes& operator=(const SignalTimes&) = delete;
  std::chrono::steady_clock::time_point of(gpointer widget) const { return times_.at(GTK_WIDGET(widget)); }

 private:
  Filter counts_;
  std::map<GtkWidget*, std::chrono::steady_clock::time_point> times_;
  guint signal_;
  gulong hook_;
};

std::string xid_of(GtkWidget* widget) { return std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(widget))); }

Json state_of(const Json& report) { return report.at("data").at("answers").at(0); }

class PermissionsTest : public testing::Test {
 protected:
  void start(std::vector<std::string> languages = {"en-US"}) {
    home_.store_address(kServer);
    server_.page("/", probe_page(other_.origin() + "/"));
    other_.page("/", probe_page(other_.origin() + "/"));
    third_.page("/", probe_page(third_.origin() + "/"));
    life_ = std::make_unique<Life>(home_, std::move(languages));
    ASSERT_TRUE(life_->wait_workspace());
    tab_ = life_->tab_ids().at(0);
    ASSERT_TRUE(life_->wait_ready(tab_));
    // The engine's stand-in camera and microphone: the machine has none.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* feature = webkit_feature_list_get(features, i);
      if (g_strcmp0(webkit_feature_get_identifier(feature), "MockCaptureDevices") == 0) {
        webkit_settings_set_feature_enabled(webkit_web_view_get_settings(life_->launcher().web_view()), feature, TRUE);
      }
    }
    webkit_feature_list_unref(features);
  }

  std::vector<GtkMessageDialog*> dialogs() { return message_dialogs(life_->launcher().window()); }

  // Asks from `window_expr` without waiting for the answer; the report is
  // then found by `answers_of`.
  int post_ask(const std::string& window_expr, const std::string& what, int times = 1) {
    const int seq = 1000 + ++posted_;
    life_->eval(window_expr + ".postMessage(" + js({{"ask", what}, {"seq", seq}, {"times", times}}) + ", '*');");
    return seq;
  }
  Json answers_of(int seq) {
    const std::string found =
        "__probe.find((p) => p.data && p.data.type === 'PROBE' && p.data.seq === " + std::to_string(seq) + ")";
    if (!life_->wait_for(found)) return nullptr;
    return life_->eval("return " + found + ".data.answers;");
  }
  GtkMessageDialog* wait_dialog() {
    if (!run_until([&] { return dialogs().size() == 1; })) return nullptr;
    return dialogs().at(0);
  }
  // The answers to `what` asked at `window_expr`, which must come without
  // a question: one that comes is refused, and the test fails.
  Json answers_without_question(const std::string& window_expr, const std::string& what) {
    const int seq = post_ask(window_expr, what);
    const std::string found =
        "__probe.some((p) => p.data && p.data.type === 'PROBE' && p.data.seq === " + std::to_string(seq) + ")";
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!life_->wait_for(found, 200ms)) {
      if (!dialogs().empty()) {
        ADD_FAILURE() << what << " at " << window_expr
                      << " was asked: " << property_of(GTK_WIDGET(dialogs()[0]), "text");
        click_response(dialogs()[0], GTK_RESPONSE_REJECT);
      }
      if (std::chrono::steady_clock::now() > until) return nullptr;
    }
    return answers_of(seq);
  }
  // A new document of the server in the tab, whose "locate" button (the
  // third of the page) is clicked for real; the question then comes.
  GtkMessageDialog* click_locate_in_new_document() {
    life_->eval("__probe.length = 0;");
    life_->eval(frame_window(tab_) + ".postMessage({ reload: true }, '*');");
    if (!life_->wait_ready(tab_)) return nullptr;
    const Json frame = life_->eval("const r = document.getElementById(" + js("iframe-" + tab_) +
                                   ").getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top)];");
    life_->launcher().click(frame[0].get<int>() + 150, frame[1].get<int>() + 200);
    GtkMessageDialog* dialog = wait_dialog();
    if (dialog && !run_until([&] { return gtk_window_is_active(GTK_WINDOW(dialog)); })) return nullptr;
    return dialog;
  }
  Json located() {
    const std::string found = "__probe.find((p) => p.data && p.data.kind === 'click-locate')";
    if (!life_->wait_for(found)) return nullptr;
    return life_->eval("return " + found + ".data.answers;");
  }

  void nest_other_site() {
    life_->eval(frame_window(tab_) + ".postMessage(" + js({{"nest", other_.origin() + "/"}}) + ", '*');");
    ASSERT_TRUE(life_->wait_ready("nested:" + tab_));
  }

  TestHome home_;
  LoopbackServer server_{kServer};
  LoopbackServer other_{kOtherSite};
  LoopbackServer third_{kThirdSite};
  std::unique_ptr<Life> life_;
  std::string tab_;
  int posted_ = 0;
};

TEST_F(PermissionsTest, TheServerMayNotifyWithoutAQuestionAndNoOtherSiteMay) {
  start();
  std::vector<std::string> shown;
  const gulong handler = g_signal_connect(
      life_->launcher().web_view(), "show-notification",
      G_CALLBACK(+[](WebKitWebView*, WebKitNotification* notification, gpointer list) -> gboolean {
        static_cast<std::vector<std::string>*>(list)->push_back(webkit_notification_get_title(notification));
        return TRUE;
      }),
      &shown);
  EXPECT_EQ(state_of(ask_probe(*life_, frame_window(tab_), "state")).at("notification"), "granted");
  EXPECT_EQ(ask_probe(*life_, frame_window(tab_), "notify").at("data").at("answers"), Json({"shown"}));
  nest_other_site();
  EXPECT_EQ(ask_probe(*life_, nested_window(tab_), "notification").at("data").at("answers"), Json({"denied"}));
  EXPECT_EQ(ask_probe(*life_, nested_window(tab_), "notify").at("data").at("answers"), Json({"error"}));
  g_signal_handler_disconnect(life_->launcher().web_view(), handler);
  // The tab's page notifies through the shell's own class (the desktop side
  // is the notifications tests'), and the other site's refused one never
  // reaches the view.
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(dialogs().empty());
}

TEST_F(PermissionsTest, DevicesAndLocationAskTheUserEachTimeNamingTheServer) {
  start();
  struct Case {
    const char* what;
    int response;
    const char* question;
    const char* answer;
  };
  const Case cases[] = {
      {"location", GTK_RESPONSE_REJECT, "This server asks to know your location. Allow it this time?", "denied"},
      {"location", GTK_RESPONSE_ACCEPT, "This server asks to know your location. Allow it this time?", "allowed"},
      {"camera", GTK_RESPONSE_ACCEPT, "This server asks to use your camera. Allow it this time?", "granted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.answer);
    // The engine keeps a document's answer for the rest of its life (and a
    // camera grant for the launcher page's): each question is asked by a
    // new document.
    life_->eval("__probe.length = 0;");
    life_->eval(frame_window(tab_) + ".postMessage({ reload: true }, '*');");
    ASSERT_TRUE(life_->wait_ready(tab_));
    const int seq = post_ask(frame_window(tab_), c.what);
    GtkMessageDialog* dialog = wait_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(property_of(GTK_WIDGET(dialog), "text"), server_.origin());
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(dialog)), server_.origin());
    EXPECT_EQ(property_of(GTK_WIDGET(dialog), "secondary-text"), c.question);
    click_response(dialog, c.response);
    EXPECT_EQ(answers_of(seq), Json({c.answer}));
    EXPECT_TRUE(run_until([&] { return dialogs().empty(); }));
  }
}

TEST_F(PermissionsTest, TheQuestionIsPolishInAPolishLauncherAndEscapeRefuses) {
  start({"pl-PL"});
  const int seq = post_ask(frame_window(tab_), "location");
  GtkMessageDialog* dialog = wait_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(property_of(GTK_WIDGET(dialog), "secondary-text"),
            "Ten serwer prosi o Twoje położenie. Zezwolić tym razem?");
  EXPECT_STREQ(
      gtk_button_get_label(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT))),
      "Zezwól");
  const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(dialog))));
  ASSERT_EQ(run_command({"xdotool", "windowactivate", "--sync", xid, "key", "Escape"}).status, 0);
  EXPECT_EQ(answers_of(seq), Json({"denied"}));
}

TEST_F(PermissionsTest, FramedSitesAndPopupsAreRefusedWithoutAQuestion) {
  start();
  nest_other_site();
  // A site framed by the server's page: the tab frame lets only the server's documents ask.
  EXPECT_EQ(ask_probe(*life_, nested_window(tab_), "location").at("data").at("answers"), Json({"denied"}));
  EXPECT_EQ(ask_probe(*life_, nested_window(tab_), "camera").at("data").at("answers"), Json({"NotAllowedError"}));

  // A popup of another site, opened by a real click on the server's page.
  const Json frame = life_->eval("const r = document.getElementById(" + js("iframe-" + tab_) +
                                 ").getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top)];");
  life_->launcher().click(frame[0].get<int>() + 150, frame[1].get<int>() + 120);
  PopupWindows& popups = life_->launcher().main_window().popups();
  ASSERT_TRUE(run_until([&] { return popups.shown().size() == 1; }));
  WebKitWebView* popup = popups.shown()[0].view;
  ASSERT_TRUE(run_until([&] { return !webkit_web_view_is_loading(popup) && webkit_web_view_get_uri(popup); }));
  const Json popup_state = eval_in(popup, "return await ask.state();");
  // A secure context, as every document of the launcher's views, but
  // refused every permission.
  EXPECT_EQ(popup_state.at("secure"), true) << popup_state.dump();
  EXPECT_EQ(
      eval_in(popup,
              "return await Promise.all([ask.notification(), ask.location(), ask.camera().catch((e) => e.name)]);"),
      Json({"denied", "denied", "NotAllowedError"}));
  EXPECT_TRUE(dialogs().empty());
  gtk_widget_destroy(GTK_WIDGET(popups.shown()[0].window));

  // The tab's own frame, once it shows another site.
  life_->eval("__probe.length = 0;");
  life_->eval(frame_window(tab_) + ".postMessage(" + js({{"go", other_.origin() + "/"}}) + ", '*');");
  ASSERT_TRUE(life_->wait_ready(tab_));
  EXPECT_EQ(ask_probe(*life_, frame_window(tab_), "state").at("origin"), other_.origin());
  EXPECT_EQ(ask_probe(*life_, frame_window(tab_), "location").at("data").at("answers"), Json({"denied"}));
  EXPECT_EQ(ask_probe(*life_, frame_window(tab_), "camera").at("data").at("answers"), Json({"NotAllowedError"}));
  EXPECT_EQ(ask_probe(*life_, frame_window(tab_), "notification").at("data").at("answers"), Json({"denied"}));
  EXPECT_TRUE(dialogs().empty());
}

TEST_F(PermissionsTest, APageAskingInALoopGetsOneDialogAtATime) {
  start();
  const int locations = post_ask(frame_window(tab_), "location", 200);
  const int cameras = post_ask(frame_window(tab_), "camera", 200);
  GtkMessageDialog* first = wait_dialog();
  ASSERT_NE(first, nullptr);
  // The launcher page keeps answering meanwhile.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(life_->eval("return 1 + 1;"), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_EQ(dialogs().size(), 1u);
  click_response(first, GTK_RESPONSE_REJECT);
  EXPECT_EQ(answers_of(locations), Json(std::vector<std::string>(200, "denied")));

  GtkMessageDialog* second = wait_dialog();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(property_of(GTK_WIDGET(second), "secondary-text"),
            "This server asks to use your camera. Allow it this time?");
  EXPECT_EQ(dialogs().size(), 1u);
  click_response(second, GTK_RESPONSE_REJECT);
  EXPECT_EQ(answers_of(cameras), Json(std::vector<std::string>(200, "NotAllowedError")));
  EXPECT_TRUE(run_until([&] { return dialogs().empty(); }));
}

TEST_F(PermissionsTest, OnlyTheServersDocumentsBringUpTheQuestionWhateverItsPagesDelegate) {
  start();
  // The server's page hands its right to ask on to another site, which
  // hands it on to a third one inside it.
  const std::string delegated = "geolocation; camera; microphone";
  life_->eval(frame_window(tab_) + ".postMessage(" + js({{"nest", other_.origin() + "/"}, {"allow", delegated}}) +
              ", '*');");
  ASSERT_TRUE(life_->wait_ready("nested:" + tab_));
  life_->eval(nested_window(tab_) + ".postMessage(" + js({{"nest", third_.origin() + "/"}, {"allow", delegated}}) +
              ", '*');");
  ASSERT_TRUE(life_->wait_for(
      "__probe.some((p) => p.data && p.data.type === 'READY' && p.data.href === " + js(third_.origin() + "/") + ")"));
  const ViewRequests reaching;
  struct Case {
    const char* what;
    const char* answer;
  };
  // Each way in, with a frame that the page makes and scripts before it has loaded.
  const Case cases[] = {{"location", "denied"},
                        {"watch", "denied"},
                        {"blankLocation", "denied"},
                        {"camera", "NotAllowedError"},
                        {"microphone", "NotAllowedError"}};
  for (const std::string& window : {nested_window(tab_), nested_window(tab_) + ".frames[0]"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(window + " " + c.what);
      EXPECT_EQ(answers_without_question(window, c.what), Json({c.answer}));
    }
    // The refusals put into the page give it no way to the shell.
    EXPECT_EQ(answers_without_question(window, "reach"), Json::array({Json::array({"undefined", "undefined"})}));
  }
  // Refused in the pages themselves: nothing reached the view.
  EXPECT_EQ(reaching.count(), 0);

  // The server's own document still asks, and the question names it.
  const int seq = post_ask(frame_window(tab_), "location");
  GtkMessageDialog* dialog = wait_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(property_of(GTK_WIDGET(dialog), "text"), server_.origin());
  click_response(dialog, GTK_RESPONSE_REJECT);
  EXPECT_EQ(answers_of(seq), Json({"denied"}));
  EXPECT_EQ(reaching.count(), 1);
}

TEST_F(PermissionsTest, KeysAndClicksOfTheQuestionsFirstMomentCannotAllow) {
  start();
  // The window gets the keys from its focus-in on; the button takes them once it is sensitive.
  const SignalTimes activated("focus-in-event", [](GtkWidget*) { return true; });
  const SignalTimes enabled("state-flags-changed",
                            [](GtkWidget* widget) -> bool { return gtk_widget_is_sensitive(widget); });
  const auto delay = std::chrono::milliseconds(kAllowDelayMs);
  // Keys meant for the page (a game's), pressed as the question gets the focus.
  const std::vector<std::vector<std::string>> early_keys = {
      {"Right", "space"}, {"Tab", "space"}, {"Right", "Right", "Return"}, {"space"}, {"Return"}, {"Escape"}};
  for (const auto& keys : early_keys) {
    SCOPED_TRACE(keys.front() + " ...");
    GtkMessageDialog* dialog = click_locate_in_new_document();
    ASSERT_NE(dialog, nullptr);
    std::vector<std::string> command{"xdotool", "key"};
    command.insert(command.end(), keys.begin(), keys.end());
    ASSERT_EQ(run_command(command).status, 0);
    // Else the keys came too late to show anything.
    EXPECT_LT(std::chrono::steady_clock::now() - activated.of(dialog), delay);
    EXPECT_EQ(located(), Json({"denied"}));
    EXPECT_TRUE(run_until([&] { return dialogs().empty(); }));
  }

  // A click on "Allow" at once (the second click of a double click) does nothing.
  GtkMessageDialog* dialog = click_locate_in_new_document();
  ASSERT_NE(dialog, nullptr);
  GtkWidget* allow = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  click_response(dialog, GTK_RESPONSE_ACCEPT, /*wait_sensitive=*/false);
  EXPECT_LT(std::chrono::steady_clock::now() - activated.of(dialog), delay);
  EXPECT_FALSE(gtk_widget_get_sensitive(allow));
  EXPECT_EQ(dialogs().size(), 1u);

  // Once it has had the focus for the moment, "Allow" is a deliberate choice.
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_sensitive(allow); }));
  EXPECT_GE(enabled.of(allow) - activated.of(dialog), delay);
  // The moment starts again when the question gets the focus back from
  // another program's window.
  GtkWidget* elsewhere = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(elsewhere);
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(elsewhere); }));
  ASSERT_EQ(run_command({"xdotool", "windowactivate", "--sync", xid_of(elsewhere)}).status, 0);
  ASSERT_TRUE(run_until([&] { return !gtk_window_is_active(GTK_WINDOW(dialog)); }));
  EXPECT_FALSE(gtk_widget_get_sensitive(allow));
  ASSERT_EQ(run_command({"xdotool", "windowactivate", "--sync", xid_of(GTK_WIDGET(dialog))}).status, 0);
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_sensitive(allow); }));
  EXPECT_GE(enabled.of(allow) - activated.of(dialog), delay);
  ASSERT_EQ(run_command({"xdotool", "key", "Right", "space"}).status, 0);
  EXPECT_EQ(located(), Json({"allowed"}));
  gtk_widget_destroy(elsewhere);
}

}  // namespace
}  // namespace morv::e2e::page

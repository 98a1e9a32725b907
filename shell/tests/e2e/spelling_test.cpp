// Spelling checked in the text fields of a framed server page, in the
// languages of the user's locale: a real right-click on a misspelled word
// gives the engine's guesses in the context menu.

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "page_fixture.h"

namespace morv::e2e::page {
namespace {

constexpr const char* kServer = "192.0.2.54";

// One misspelled word per field, in a large font at the field's start; the
// page reports where each word lies once it has loaded.
constexpr const char* kFieldsPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>spelling</title><style>
body { margin: 0 }
textarea { display: block; width: 400px; height: 80px; font: 40px sans-serif; padding: 0; margin: 10px }
</style></head><body>
<textarea id="pl" spellcheck="true">samochud</textarea>
<textarea id="en" spellcheck="true">recieve</textarea>
<script>
window.addEventListener('load', () => {
  const at = (id) => { const r = document.getElementById(id).getBoundingClientRect(); return [r.left + 60, r.top + 40]; };
  parent.postMessage({ type: 'READY', words: { pl: at('pl'), en: at('en') } }, '*');
});
</script></body></html>)HTML";

// Sets the locale variables that the C library reads for messages while
// alive, and puts back what was there.
class LocaleVariables {
 public:
  explicit LocaleVariables(const std::string& lang) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    setenv("LANG", lang.c_str(), 1);
  }
  ~LocaleVariables() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  LocaleVariables(const LocaleVariables&) = delete;
  LocaleVariables& operator=(const LocaleVariables&) = delete;

 private:
  static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The spelling guesses of each context menu the view is about to show; it
// shows none.
class GuessRecorder {
 public:
  explicit GuessRecorder(WebKitWebView* view) : view_(view) {
    handler_ = g_signal_connect(
        view, "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer self) {
          std::vector<std::string> guesses;
          for (guint i = 0; i < webkit_context_menu_get_n_items(menu); ++i) {
            WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
            if (webkit_context_menu_item_get_stock_action(item) != WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS) continue;
            // The item's label is only reachable through its GtkAction.
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            const gchar* label = gtk_action_get_label(webkit_context_menu_item_get_action(item));
            G_GNUC_END_IGNORE_DEPRECATIONS
            guesses.emplace_back(label ? label : "");
          }
          static_cast<GuessRecorder*>(self)->menus_.push_back(std::move(guesses));
          return TRUE;
        }),
        this);
  }
  ~GuessRecorder() { g_signal_handler_disconnect(view_, handler_); }
  GuessRecorder(const GuessRecorder&) = delete;
  GuessRecorder& operator=(const GuessRecorder&) = delete;
  const std::vector<std::vector<std::string>>& menus() const { return menus_; }

 private:
  WebKitWebView* view_;
  gulong handler_ = 0;
  std::vector<std::vector<std::string>> menus_;
};

class Spelling : public testing::Test {
 protected:
  void SetUp() override {
    home_.store_address(kServer);
    server_.page("/", kFieldsPage);
  }

  void start(const std::string& lang) {
    {
      LocaleVariables locale(lang);
      life_ = std::make_unique<Life>(home_);
    }
    ASSERT_TRUE(life_->wait_workspace());
    ASSERT_TRUE(life_->wait_ready("tab-1"));
    recorder_ = std::make_unique<GuessRecorder>(life_->launcher().web_view());
  }

  // Right-clicks the word of the field `id` and returns the guesses of the
  // menu that this opened.
  std::vector<std::string> guesses_for(const std::string& id) {
    const Json at = life_->eval(
        "const frame = document.getElementById('iframe-tab-1').getBoundingClientRect();"
        "const word = __probe.find((p) => p.from === 'tab-1' && p.data.type === 'READY').data.words[" +
        js(id) + "]; return [Math.round(frame.left + word[0]), Math.round(frame.top + word[1])];");
    const int x = at[0].get<int>();
    const int y = at[1].get<int>();
    Launcher& launcher = life_->launcher();
    launcher.click(x, y);  // into the field, as a user would before
    const std::size_t before = recorder_->menus().size();
    launcher.click(x, y, 3);
    if (!run_until([&] { return recorder_->menus().size() > before; })) {
      ADD_FAILURE() << "no context menu for the field " << id;
      return {};
    }
    return recorder_->menus().back();
  }

  static bool has(const std::vector<std::string>& guesses, const std::string& word) {
    return std::find(guesses.begin(), guesses.end(), word) != guesses.end();
  }

  TestHome home_;
  LoopbackServer server_{kServer};
  std::unique_ptr<Life> life_;
  std::unique_ptr<GuessRecorder> recorder_;
};

TEST_F(Spelling, APolishLocaleChecksPolishAndEnglish) {
  start("pl_PL.UTF-8");
  const auto polish = guesses_for("pl");
  EXPECT_TRUE(has(polish, "samochód")) << testing::PrintToString(polish);
  const auto english = guesses_for("en");
  EXPECT_TRUE(has(english, "receive")) << testing::PrintToString(english);
}

// The dictionaries take megabytes: they wait for the user's first input,
// which a key gives as well as a click.
TEST_F(Spelling, TheDictionariesWaitForTheFirstKeyOrClick) {
  start("pl_PL.UTF-8");
  // The engine's own switch is one for the whole process, which earlier
  // tests have turned on: the window's own record tells.
  const morv::Spelling& spelling = life_->launcher().main_window().spelling();
  EXPECT_FALSE(spelling.loaded());
  life_->launcher().keys({"shift"});
  EXPECT_TRUE(run_until([&] { return spelling.loaded(); }));
  const auto polish = guesses_for("pl");
  EXPECT_TRUE(has(polish, "samochód")) << testing::PrintToString(polish);
}

// German has no dictionary installed here: the launcher starts all the same.
TEST_F(Spelling, OtherLocalesCheckEnglishOnly) {
  for (const char* lang : {"C", "de_DE.UTF-8"}) {
    SCOPED_TRACE(lang);
    start(lang);
    const auto english = guesses_for("en");
    EXPECT_TRUE(has(english, "receive")) << testing::PrintToString(english);
    const auto polish = guesses_for("pl");
    EXPECT_FALSE(has(polish, "samochód")) << testing::PrintToString(polish);
    recorder_.reset();
    life_.reset();
  }
}

}  // namespace
}  // namespace morv::e2e::page

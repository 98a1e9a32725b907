// Printing: Ctrl+P prints the shown tab's page (never the launcher page
// with its tab bar, never a hidden tab), a focused popup prints its own
// page, and a page's own window.print() still prints.

#include "harness.h"

// After the test headers: the X11 headers define macros that clash with them.
#include <gdk/gdkx.h>
#include <gtk/gtkunixprint.h>

namespace morv::e2e {
namespace {

constexpr const char* kServer = "192.0.2.71";
constexpr const char* kOtherSite = "192.0.2.72";

// Each page paints a block of its own colour, which the printed file shows
// as a fill colour (".2 .4 .6 rg", 51/255 being 0.2).
constexpr const char* kTabColour = "rgb(51, 102, 153)";
constexpr const char* kTabFill = ".2 .4 .6 rg";
constexpr const char* kHiddenColour = "rgb(153, 51, 102)";
constexpr const char* kHiddenFill = ".6 .2 .4 rg";
constexpr const char* kLauncherColour = "rgb(102, 153, 51)";
constexpr const char* kLauncherFill = ".4 .6 .2 rg";
constexpr const char* kPopupColour = "rgb(51, 153, 102)";
constexpr const char* kPopupFill = ".2 .6 .4 rg";

std::string coloured_page(const std::string& name, const std::string& colour, const std::string& body = "") {
  return "<!DOCTYPE html><html><head><meta charset='utf-8'><title>" + name +
         "</title></head><body style='margin:0'><div style='height:50px;background:" + colour + "'></div>" + body +
         "<script>addEventListener('load', () => fetch('/loaded-" + name +
         "', { mode: 'no-cors' }));</script>"
         "</body></html>";
}

// The content streams of a PDF file, inflated and put together.
std::string pdf_contents(const std::string& path) {
  const auto file = read_file(path);
  if (!file) return {};
  std::string contents;
  for (std::size_t at = file->find("stream"); at != std::string::npos; at = file->find("stream", at)) {
    std::size_t begin = at + 6;
    if (file->compare(begin, 2, "\r\n") == 0)
      begin += 2;
    else if (file->compare(begin, 1, "\n") == 0)
      begin += 1;
    else {
      at = begin;
      continue;
    }
    const std::size_t end = file->find("endstream", begin);
    if (end == std::string::npos) break;
    GObjectPtr<GZlibDecompressor> inflater(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB));
    std::string out(1 << 20, '\0');
    gsize read = 0, written = 0;
    if (g_converter_convert(G_CONVERTER(inflater.get()), file->data() + begin, end - begin, out.data(), out.size(),
                            G_CONVERTER_INPUT_AT_END, &read, &written, nullptr) != G_CONVERTER_ERROR) {
      contents.append(out.data(), written);
    }
    at = end + 9;
  }
  return contents;
}

class PrintTest : public testing::Test {
 protected:
  void SetUp() override {
    home_.store_address(kServer);
    // The tab's page holds a frame of another site below its colour, and a
    // button that prints the page itself below that.
    server_.page("/", coloured_page("tab", kTabColour,
                                    "<iframe src='" + other_.origin() +
                                        "/nested' style='display:block;border:0;width:100%;height:150px'>"
                                        "</iframe><button onclick='print()' "
                                        "style='display:block;width:100%;height:150px'>print</button>"));
    server_.page("/hidden", coloured_page("hidden", kHiddenColour));
    other_.page("/nested",
                "<!DOCTYPE html><body style='margin:0'><input style='width:100%;height:140px'>"
                "<script>addEventListener('load', () => fetch('/loaded-nested'));</script></body>");
    launcher_ = std::make_unique<Launcher>(home_);
    launcher_->wait_loaded();
    ASSERT_TRUE(server_.wait_for_request("/loaded-tab"));
    ASSERT_TRUE(other_.wait_for_request("/loaded-nested"));
    // Counted before any handler runs: the launcher's handles them all.
    print_hook_ = g_signal_add_emission_hook(
        g_signal_lookup("print", WEBKIT_TYPE_WEB_VIEW), 0,
        +[](GSignalInvocationHint*, guint, const GValue* values, gpointer self) -> gboolean {
          auto* test = static_cast<PrintTest*>(self);
          if (g_value_get_object(&values[0]) == test->launcher_->web_view()) test->prints_ += 1;
          return TRUE;
        },
        this, nullptr);
    // A block of the launcher page's own, which must never be printed.
    launcher_->eval(
        "const mark = document.createElement('div');"
        "mark.style = 'position:fixed;left:0;bottom:0;width:40px;height:40px;background:" +
        std::string(kLauncherColour) + "'; document.body.appendChild(mark);");
    dialog_watch_ = g_timeout_add(50, answer_print_dialog, this);
  }

  void TearDown() override {
    g_source_remove(dialog_watch_);
    g_signal_remove_emission_hook(g_signal_lookup("print", WEBKIT_TYPE_WEB_VIEW), print_hook_);
  }

  // The print dialog runs in a loop of its own: it is answered from there,
  // printing into the next file once the file printer is chosen.
  static gboolean answer_print_dialog(gpointer data) {
    auto* self = static_cast<PrintTest*>(data);
    if (!self->answering_) return G_SOURCE_CONTINUE;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next) {
      if (!GTK_IS_PRINT_UNIX_DIALOG(it->data) || !gtk_widget_get_mapped(GTK_WIDGET(it->data))) continue;
      auto* dialog = GTK_PRINT_UNIX_DIALOG(it->data);
      GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
      self->last_seen_ = printer ? std::string("a dialog with the printer ") + gtk_printer_get_name(printer)
                                 : "a dialog with no printer chosen";
      GObjectPtr<GtkPrintSettings> settings(gtk_print_unix_dialog_get_settings(dialog));
      const std::string uri = "file://" + self->printed_file(self->dialogs_.size() + 1);
      if (!printer || g_strcmp0(gtk_print_settings_get(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI), uri.c_str())) {
        gtk_print_settings_set_printer(settings.get(), "Print to File");
        gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
        gtk_print_unix_dialog_set_settings(dialog, settings.get());
        continue;
      }
      self->dialogs_.push_back(gtk_window_get_transient_for(GTK_WINDOW(dialog)));
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
  }

  std::string printed_file(std::size_t n) const { return home_.root() + "/printed-" + std::to_string(n) + ".pdf"; }

  // Waits for the `n`th print to be written and gives what it shows.
  std::string printed(std::size_t n) {
    std::string contents;
    const bool written = run_until([&] {
      contents = dialogs_.size() >= n ? pdf_contents(printed_file(n)) : "";
      return !contents.empty();
    });
    // Which step a missing print stopped at.
    EXPECT_TRUE(written) << "print " << n << ": " << dialogs_.size() << " dialogs answered, " << prints_
                         << " prints asked, last seen: " << last_seen_ << ", file "
                         << (read_file(printed_file(n)) ? "written" : "missing");
    return contents;
  }

  // The tab page's point `y` pixels below the tab bar.
  void click_in_tab(int y) { launcher_->click(300, 32 + y); }

  TestHome home_;
  LoopbackServer server_{kServer};
  LoopbackServer other_{kOtherSite};
  std::unique_ptr<Launcher> launcher_;
  gulong print_hook_ = 0;
  guint dialog_watch_ = 0;
  int prints_ = 0;
  bool answering_ = true;  // whether the print dialogs are answered
  std::string last_seen_ = "no print dialog";
  std::vector<GtkWindow*> dialogs_;  // the window each answered dialog was for
};

// Which of the pages' colours a print shows.
std::string shown_pages(const std::string& printed) {
  std::string pages;
  for (const auto& [name, fill] : {std::pair{"tab", kTabFill}, std::pair{"hidden", kHiddenFill},
                                   std::pair{"launcher", kLauncherFill}, std::pair{"popup", kPopupFill}}) {
    if (printed.find(fill) != std::string::npos) pages += pages.empty() ? name : std::string(" ") + name;
  }
  return pages;
}

TEST_F(PrintTest, CtrlPPrintsTheShownTabsPageOnly) {
  // A second tab, hidden again behind the first.
  launcher_->eval("openTab('hidden', '" + server_.origin() + "/hidden', true, false);");
  ASSERT_TRUE(server_.wait_for_request("/loaded-hidden"));
  launcher_->eval("switchTab('tab-1');");

  // The focus in the nested frame of another site, then in the tab page.
  click_in_tab(100);
  launcher_->keys({"ctrl+p"});
  EXPECT_EQ(shown_pages(printed(1)), "tab");
  click_in_tab(25);
  launcher_->keys({"ctrl+p"});
  EXPECT_EQ(shown_pages(printed(2)), "tab");

  // The other tab, once the user shows it, is the one printed.
  const Json at = launcher_->eval(
      "const r = document.getElementById('btn-tab-2').getBoundingClientRect();"
      "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
  launcher_->click(at[0].get<int>(), at[1].get<int>());
  ASSERT_TRUE(launcher_->wait_for("document.getElementById('btn-tab-2').classList.contains('active')"));
  launcher_->keys({"ctrl+p"});
  EXPECT_EQ(shown_pages(printed(3)), "hidden");
  EXPECT_EQ(prints_, 3);
  EXPECT_EQ(launcher_->eval("return document.querySelector('.tab.active').id;"), "btn-tab-2");
  EXPECT_EQ(dialogs_, std::vector<GtkWindow*>(3, launcher_->window()));
}

TEST_F(PrintTest, APagesOwnPrintStillPrints) {
  click_in_tab(250);
  EXPECT_EQ(shown_pages(printed(1)), "tab");
  EXPECT_EQ(prints_, 1);
}

// A page printing again as soon as a dialog is closed, at once or after
// a wait, gets a dialog and one repeat; further prints throw until the
// user clicks or types in the page again (the second page is the same
// tab's, refused before its click). The print key always prints.
TEST_F(PrintTest, APagePrintingInALoopGetsTwoDialogsUntilTheUserActsAgain) {
  struct Loop {
    const char* name;
    const char* wait;  // between the prints
  };
  const Loop loops[] = {{"at-once", ""}, {"waiting", "await new Promise((done) => setTimeout(done, 1300));"}};
  std::size_t printed_before = 0;
  for (const Loop& loop : loops) {
    SCOPED_TRACE(loop.name);
    const std::string name = loop.name;
    server_.page("/" + name, coloured_page(name, kTabColour,
                                           "<div id='loop' style='height:100vh'>print in a loop</div><script>"
                                           "loop.onclick = async () => { let shown = 0; try {"
                                           " for (let i = 0; i < 10; i++) { print(); shown++; " +
                                               std::string(loop.wait) + " } } catch (e) { fetch('/refused-" + name +
                                               "-' + shown + '-' + e.name); } };"
                                               "</script>"));
    launcher_->eval("document.getElementById('iframe-tab-1').src = '" + server_.origin() + "/" + name + "';");
    ASSERT_TRUE(server_.wait_for_request("/loaded-" + name));
    const int asked_before = prints_;
    click_in_tab(100);
    EXPECT_EQ(shown_pages(printed(printed_before + 1)), "tab");
    EXPECT_EQ(shown_pages(printed(printed_before + 2)), "tab");
    ASSERT_TRUE(server_.wait_for_request("/refused-" + name + "-2-NotAllowedError"));
    EXPECT_EQ(dialogs_.size(), printed_before + 2);
    EXPECT_EQ(prints_ - asked_before, 2);
    printed_before += 2;
  }
  // The user's own key right after is not taken for the loop's.
  launcher_->keys({"ctrl+p"});
  EXPECT_EQ(shown_pages(printed(printed_before + 1)), "tab");
}

// The print dialog that a hidden tab's page brought up: Ctrl+W on it
// closes that tab, not the one shown, and prints nothing.
TEST_F(PrintTest, CtrlWOnThePrintDialogClosesTheTabThatAsked) {
  answering_ = false;
  server_.page("/printing",
               coloured_page("printing", kHiddenColour, "<script>addEventListener('load', () => print());</script>"));
  launcher_->eval("openTab('printing', '" + server_.origin() + "/printing', true, false, false);");
  // Pressed from a timer: the dialog runs in a loop of its own.
  bool pressed = false;
  const guint presser = g_timeout_add(
      50,
      +[](gpointer done) -> gboolean {
        GList* windows = gtk_window_list_toplevels();
        GtkWidget* dialog = nullptr;
        for (GList* it = windows; it; it = it->next) {
          if (GTK_IS_PRINT_UNIX_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data)))
            dialog = GTK_WIDGET(it->data);
        }
        g_list_free(windows);
        if (!dialog) return G_SOURCE_CONTINUE;
        const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(dialog)));
        run_command({"xdotool", "windowactivate", "--sync", xid, "key", "--clearmodifiers", "ctrl+w"});
        *static_cast<bool*>(done) = true;
        return G_SOURCE_REMOVE;
      },
      &pressed);
  run_until([&] { return pressed; });
  if (!pressed) g_source_remove(presser);
  ASSERT_TRUE(pressed) << "no print dialog came up";
  EXPECT_TRUE(launcher_->wait_for("!document.getElementById('btn-tab-2')"));
  EXPECT_EQ(launcher_->eval("return document.querySelector('.tab.active').id;"), "btn-tab-1");
  EXPECT_TRUE(run_until([&] {
    GList* windows = gtk_window_list_toplevels();
    bool up = false;
    for (GList* it = windows; it; it = it->next)
      up = up || (GTK_IS_PRINT_UNIX_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data)));
    g_list_free(windows);
    return !up;
  }));
  EXPECT_EQ(prints_, 1);
  EXPECT_FALSE(read_file(printed_file(1)));
}

TEST_F(PrintTest, AFocusedPopupPrintsItsOwnPage) {
  // The tab page opens the popup with window features.
  const std::string script = "window.open('" + server_.origin() + "/popup', 'popup', 'width=400,height=300')";
  server_.page("/popup", coloured_page("popup", kPopupColour));
  server_.page("/opener", "<!DOCTYPE html><body style='margin:0'><div onclick=\"" + script +
                              "\" style='height:100vh'>open</div>"
                              "<script>addEventListener('load', () => fetch('/loaded-opener'));</script></body>");
  launcher_->eval("document.getElementById('iframe-tab-1').src = '" + server_.origin() + "/opener';");
  ASSERT_TRUE(server_.wait_for_request("/loaded-opener"));
  PopupWindows& popups = launcher_->main_window().popups();
  click_in_tab(100);
  ASSERT_TRUE(run_until([&] { return popups.shown().size() == 1; }));
  ASSERT_TRUE(server_.wait_for_request("/loaded-popup"));
  GtkWindow* popup = popups.shown()[0].window;

  const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(popup))));
  ASSERT_EQ(run_command({"xdotool", "windowactivate", "--sync", xid, "key", "--clearmodifiers", "ctrl+p"}).status, 0);
  EXPECT_EQ(shown_pages(printed(1)), "popup");
  EXPECT_EQ(dialogs_, std::vector<GtkWindow*>{popup});
  EXPECT_EQ(prints_, 0);
}

}  // namespace
}  // namespace morv::e2e

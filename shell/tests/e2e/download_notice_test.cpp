// How the window tells that a download ended: a notice in its corner that
// holds up no key or click, buttons that hand the file to the desktop's own
// handlers once the notice has stood still for a moment (and never open a
// file that runs code), and a desktop notification when the window is not
// in front. The stand-in desktop (a private session bus) plays the
// notification service and the file manager.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "notification_service.h"
#include "page_fixture.h"

namespace morv::e2e::page {
namespace {

constexpr const char* kServer = "192.0.2.2";

// A field that tells its server what it holds, and downloads of the names
// that the test posts, from hidden frames. Its corner is a button of its
// own, under the launcher's notices, that downloads "report.txt".
constexpr const char* kDownloadsPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>files</title></head><body style="margin: 0">
<input id="field" style="margin: 10px; width: 300px; font-size: 20px">
<button id="corner" style="position: fixed; right: 0; bottom: 0; width: 420px; height: 200px"
  onclick="location.href = '/get?report.txt'">Get the report</button>
<script>
const field = document.getElementById('field');
field.addEventListener('input', () => fetch('/value?' + encodeURIComponent(field.value)));
window.addEventListener('message', (event) => {
  for (const name of event.data.get || []) {
    const frame = document.createElement('iframe');
    frame.style.display = 'none';
    frame.src = '/get?' + encodeURIComponent(name);
    document.body.appendChild(frame);
  }
});
window.addEventListener('load', () => fetch('/ready'));
</script></body></html>)HTML";

class DownloadNotice : public testing::Test {
 protected:
  void start(std::vector<std::string> languages = {"en-US"}) {
    ASSERT_TRUE(service_.ready());
    home_.store_address(kServer);
    server_.page("/", kDownloadsPage);
    for (const char* path : {"/ready", "/value"}) server_.file(path, "text/plain", "");
    serve_attachments(server_);
    launcher_ = std::make_unique<Launcher>(home_, std::move(languages));
    launcher_->wait_loaded();
    launcher_->main_window().downloads().set_uri_opener([this](const std::string& uri) { opened_.push_back(uri); });
    ASSERT_TRUE(server_.wait_for_request("/ready"));
  }

  void download(const std::vector<std::string>& names) {
    launcher_->eval(frame_window("tab-1") + ".postMessage(" + js({{"get", names}}) + ", '*');");
  }

  // The texts of the notices shown, oldest first.
  Json notices() {
    return launcher_->eval(
        "return [...document.querySelectorAll('.download-notice')].map((n) => "
        "[...n.children].map((c) => c.textContent));");
  }

  // The middle of the launcher page's element `selector`.
  std::pair<int, int> middle_of(const std::string& selector) {
    const Json box = launcher_->eval("const r = document.querySelector(" + js(selector) +
                                     ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];");
    if (!box.is_array()) {
      ADD_FAILURE() << selector;
      return {0, 0};
    }
    return {box[0].get<int>(), box[1].get<int>()};
  }
  // A real click at the middle of the launcher page's element `selector`.
  void click_on(const std::string& selector) {
    const auto [x, y] = middle_of(selector);
    launcher_->click(x, y);
  }
  // Waits until the notices have stood still long enough for their buttons to work.
  bool wait_ready() { return launcher_->wait_for("!document.querySelector('.download-notice-waiting')"); }
  bool waiting(int notice) {
    return launcher_->eval("return document.querySelectorAll('.download-notice')[" + std::to_string(notice) +
                           "].classList.contains('download-notice-waiting');") == true;
  }

  bool iconified() {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(launcher_->window()));
    return window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED);
  }

  std::string folder() const { return home_.root() + "/Downloads"; }
  static std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> names;
    if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
      while (const char* name = g_dir_read_name(dir)) names.insert(name);
      g_dir_close(dir);
    }
    return names;
  }
  std::string file_uri(const std::string& name) const {
    GCharPtr uri(g_filename_to_uri((folder() + "/" + name).c_str(), nullptr, nullptr));
    return uri.get();
  }

  NotificationService service_;
  TestHome home_;
  LoopbackServer server_{kServer};
  std::unique_ptr<Launcher> launcher_;
  std::vector<std::string> opened_;
};

TEST_F(DownloadNotice, NamesTheFileHandsItToTheDesktopAndLetsKeysThrough) {
  start();
  launcher_->click(60, 32 + 22);  // into the page's field
  download({"report.txt"});
  ASSERT_TRUE(launcher_->wait_for("document.querySelectorAll('.download-notice').length === 1"));
  EXPECT_EQ(notices(), Json::parse(R"([["Downloaded: report.txt", "Open", "Show in folder"]])"));
  // No modal message: the alert stays hidden, and typing goes on in the page.
  EXPECT_EQ(launcher_->eval("return document.getElementById('customAlertOverlay').classList.contains('hidden');"),
            true);
  launcher_->keys({"a", "b"});
  ASSERT_TRUE(server_.wait_for_request("/value"));
  ASSERT_TRUE(run_until([&] { return server_.count_requests("/value") == 2; }));
  EXPECT_EQ(server_.requests().back().path, "/value?ab");

  // Its buttons, clicked for real: the desktop's handler gets the file, the
  // file manager shows it in its folder; the page's field keeps the keys.
  ASSERT_TRUE(wait_ready());
  click_on(".download-notice .download-open");
  ASSERT_TRUE(run_until([&] { return !opened_.empty(); }));
  EXPECT_EQ(opened_, std::vector<std::string>{file_uri("report.txt")});
  click_on(".download-notice .download-folder");
  ASSERT_TRUE(run_until([&] { return !service_.shown_items().empty(); }));
  EXPECT_EQ(service_.shown_items()[0], std::vector<std::string>{file_uri("report.txt")});
  launcher_->keys({"c"});
  ASSERT_TRUE(run_until([&] { return server_.count_requests("/value") == 3; }));
  EXPECT_EQ(server_.requests().back().path, "/value?abc");

  // The page names a download by the shell's number alone.
  std::string error;
  launcher_->eval("return await invoke('open_download', { id: 999 });", &error);
  EXPECT_NE(error.find("no such download"), std::string::npos) << error;
  launcher_->eval("return await invoke('open_download', { id: " + js(folder() + "/report.txt") + " });", &error);
  EXPECT_NE(error.find("invalid args"), std::string::npos) << error;
  EXPECT_EQ(opened_.size(), 1u);

  // It goes by itself; the window was in front, so the desktop said nothing.
  EXPECT_TRUE(launcher_->wait_for("document.querySelectorAll('.download-notice').length === 0"));
  EXPECT_TRUE(service_.notified().empty());
}

// A page puts its own button where the notice's Open appears: the user's
// second click, meant for the page, lands on a notice that has just come
// (or just moved there), and does nothing.
TEST_F(DownloadNotice, ItsButtonsTakeNoClickUntilItHasStoodStill) {
  start();
  const Json corner = launcher_->eval(
      "const f = document.getElementById('iframe-tab-1').getBoundingClientRect();"
      "return [f.right - 200, f.bottom - 30];");
  launcher_->click(corner[0].get<int>(), corner[1].get<int>());  // the page's button: a download
  ASSERT_TRUE(launcher_->wait_for("document.querySelectorAll('.download-notice').length === 1"));
  const auto open = middle_of(".download-notice .download-open");
  EXPECT_EQ(launcher_->eval("return document.elementFromPoint(" + std::to_string(open.first) + ", " +
                            std::to_string(open.second) + ").className;"),
            "download-open");
  launcher_->click(open.first, open.second);
  ASSERT_TRUE(waiting(0)) << "the click came too late to prove anything";
  ASSERT_TRUE(wait_ready());
  launcher_->click(open.first, open.second);
  ASSERT_TRUE(run_until([&] { return !opened_.empty(); }));
  EXPECT_EQ(opened_, std::vector<std::string>{file_uri("report.txt")});

  // A second notice comes below the first, which moves up: it waits again.
  download({"second.txt"});
  ASSERT_TRUE(launcher_->wait_for("document.querySelectorAll('.download-notice').length === 2"));
  click_on(".download-notice .download-open");
  ASSERT_TRUE(waiting(0)) << "the click came too late to prove anything";
  ASSERT_TRUE(wait_ready());
  click_on(".download-notice:nth-of-type(2) .download-open");
  ASSERT_TRUE(run_until([&] { return opened_.size() == 2; }));
  EXPECT_EQ(opened_[1], file_uri("second.txt"));
  click_on(".download-notice .download-open");
  ASSERT_TRUE(run_until([&] { return opened_.size() == 3; }));
  EXPECT_EQ(opened_[2], file_uri("report.txt"));
}

// Files that the desktop's program for them would run are shown in their
// folder, never opened: the notice offers no Open, and the command shows
// the folder instead.
TEST_F(DownloadNotice, AFileThatRunsCodeIsOnlyShownInItsFolder) {
  start();
  download({"tool.jar"});
  ASSERT_TRUE(launcher_->wait_for("document.querySelectorAll('.download-notice').length === 1"));
  EXPECT_EQ(notices(), Json::parse(R"([["Downloaded: tool.jar", "Show in folder"]])"));
  launcher_->eval("return await invoke('open_download', { id: 1 });");
  ASSERT_TRUE(run_until([&] { return !service_.shown_items().empty(); }));
  EXPECT_EQ(service_.shown_items()[0], std::vector<std::string>{file_uri("tool.jar")});
  EXPECT_TRUE(opened_.empty());
  // A script under a harmless name is known by its first bytes.
  server_.file("/script", "application/octet-stream", "#!/bin/sh\nrm -rf ~\n",
               {{"Content-Disposition", "attachment; filename=\"readme\""}});
  launcher_->eval("document.getElementById('iframe-tab-1').src = " + js(server_.origin() + "/script") + ";");
  ASSERT_TRUE(launcher_->wait_for("document.querySelectorAll('.download-notice').length === 2"));
  EXPECT_EQ(notices()[1], Json::parse(R"(["Downloaded: readme", "Show in folder"])"));
}

TEST_F(DownloadNotice, BehindOtherWindowsTheDesktopSaysItTooInPolish) {
  start({"pl-PL"});
  gtk_window_iconify(launcher_->window());
  ASSERT_TRUE(run_until([&] { return iconified() && !gtk_window_is_active(launcher_->window()); }));
  download({"raport.txt"});
  ASSERT_TRUE(run_until([&] { return service_.notified().size() == 1; }));
  EXPECT_EQ(service_.notified()[0].summary, "Pobrano plik");
  EXPECT_EQ(service_.notified()[0].body, "raport.txt");
  EXPECT_EQ(notices(), Json::parse(R"([["Pobrano plik: raport.txt", "Otwórz", "Pokaż w folderze"]])"));

  // A failure names the file and why, with nothing to open.
  const std::string blocker = home_.root() + "/blocker";
  ASSERT_TRUE(g_file_set_contents(blocker.c_str(), "", 0, nullptr));
  launcher_->main_window().downloads().set_folder(blocker + "/Downloads");
  download({"zestawienie.pdf"});
  ASSERT_TRUE(run_until([&] { return service_.notified().size() == 2; }));
  EXPECT_EQ(service_.notified()[1].summary, "Nie udało się pobrać pliku");
  EXPECT_EQ(service_.notified()[1].body.rfind("zestawienie.pdf\ncannot create the folder", 0), 0u)
      << service_.notified()[1].body;
  ASSERT_TRUE(launcher_->wait_for("document.querySelectorAll('.download-notice').length === 2"));
  const Json failed = notices()[1];
  ASSERT_EQ(failed.size(), 1u) << failed;
  EXPECT_EQ(failed[0].get<std::string>().rfind("Nie udało się pobrać pliku: zestawienie.pdf (cannot create", 0), 0u)
      << failed;

  // A click on the desktop's notification brings the window back.
  service_.click(service_.notified()[0].id);
  EXPECT_TRUE(run_until([&] { return !iconified() && gtk_window_is_active(launcher_->window()); }));
}

// One message makes a page start thirty: the first few go, the rest wait
// for one question, whose buttons wait like a notice's.
TEST_F(DownloadNotice, DozensAtOnceAskOnceThenShowAFewNoticesAndCountTheRest) {
  start();
  launcher_->eval(
      "window.__told = []; const show = showDownloadNotice;"
      "showDownloadNotice = (message, ...rest) => { window.__told.push(message); show(message, ...rest); };");
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) names.push_back("part-" + std::to_string(i) + ".csv");
  download(names);
  ASSERT_TRUE(launcher_->wait_for("window.__told.length === 4"));
  // The waiting ones are fetched meanwhile, aside: they hold up none of the
  // few connections that the engine has for the server.
  ASSERT_TRUE(run_until([&] { return server_.count_requests("/get") == 30; }));
  launcher_->eval("return await fetch(" + js(server_.origin() + "/value?still") + ", { mode: 'no-cors' }) && 1;");
  ASSERT_TRUE(server_.wait_for_request("/value"));
  EXPECT_TRUE(run_until([&] { return entries(folder()).size() == 4; })) << "three files and the waiting folder";
  EXPECT_EQ(launcher_->eval("return document.querySelector('.download-question').textContent;"),
            "This page wants to download more files without your click.AllowBlock");
  EXPECT_EQ(launcher_->eval("return window.__told.filter((m) => m.startsWith('Downloaded: ')).length;"), 3);
  click_on(".download-question .download-allow");
  ASSERT_TRUE(launcher_->eval("return !!document.querySelector('.download-question');") == true);
  ASSERT_TRUE(wait_ready());
  click_on(".download-question .download-allow");
  ASSERT_TRUE(launcher_->wait_for("window.__told.length === 31"));
  EXPECT_EQ(entries(folder()).size(), 30u) << "the waiting folder goes once it is empty";
  EXPECT_EQ(launcher_->eval("return window.__told.filter((m) => m.startsWith('This page')).length;"), 1);
  const Json shown = notices();
  EXPECT_EQ(shown.size(), 3u) << shown;
  EXPECT_EQ(launcher_->eval("return document.querySelector('.download-notices-more').textContent;"),
            "Other downloads: 27");
  EXPECT_EQ(launcher_->eval("return document.getElementById('customAlertOverlay').classList.contains('hidden');"),
            true);
}

}  // namespace
}  // namespace morv::e2e::page

// Tabs whose page cannot be shown: the message that says why, in both
// languages, and the tabs coming back by themselves once the server answers.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "page_fixture.h"

namespace morv::e2e::page {
namespace {

using Ids = std::vector<std::string>;

constexpr const char* kNotWritten = "not written";

// What a tab's message shows: null without a message, else whether it is
// on screen and its texts.
Json failure_of(Life& life, const std::string& tab_id) {
  return life.eval(R"JS(
    const message = document.getElementById()JS" +
                   js("failure-" + tab_id) + R"JS();
    if (!message) return null;
    const text = (name) => message.querySelector('.' + name).textContent;
    const path = message.querySelector('.load-failure-path');
    const change = message.querySelector('.load-failure-change');
    return { shown: !message.classList.contains('hidden') && getComputedStyle(message).display === 'flex',
             title: text('load-failure-title'), reason: text('load-failure-reason'),
             path: path.classList.contains('hidden') ? null : path.textContent,
             retrying: text('load-failure-retrying'), button: text('btn-primary'),
             change: change.classList.contains('hidden') ? null : change.textContent,
             beside: message.parentElement.id };
  )JS");
}

std::string has_failure(const std::string& tab_id) {
  return "document.getElementById(" + js("failure-" + tab_id) + ") !== null";
}
std::string has_no_failure(const std::string& tab_id) { return "!(" + has_failure(tab_id) + ")"; }

// The tab elements and records that failures must leave as they were.
Json tab_state(Life& life) {
  return life.eval(R"JS(
    return [Object.entries(tabsData), localStorage.getItem('morv_saved_tabs'),
            [...document.querySelectorAll('.app-iframe')].map((f) =>
                [f.id, f.className, f.getAttributeNames().sort(), f.getAttribute('src')]),
            [...document.querySelectorAll('.tab')].map((b) => [b.id, b.className])];
  )JS");
}

// The page's own retry timing, shortened or lengthened for a test.
void set_retry(Life& life, int first_ms, int longest_ms) {
  life.eval("failureTiming.firstRetry = " + std::to_string(first_ms) +
            "; failureTiming.longestRetry = " + std::to_string(longest_ms) + ";");
}

struct Language {
  const char* tag;
  bool polish;
};
constexpr Language kLanguages[] = {{"en-US", false}, {"pl-PL", true}};

std::string title(bool polish) { return polish ? "Nie można wyświetlić strony" : "This page cannot be shown"; }

TEST(PageLoadFailures, UnreachableServerIsNamedWithTheReason) {
  struct Case {
    const char* name;
    std::string address;  // as stored
    const char* english;
    const char* polish;
  };
  const Case cases[] = {
      {"closed port", "127.0.0.31",
       "The server at 127.0.0.31:8000 cannot be reached. It refused the connection: it may be switched off, or "
       "not running on this port.",
       "Nie można połączyć się z serwerem 127.0.0.31:8000. Serwer odrzucił połączenie: może być wyłączony albo "
       "nie działa na tym porcie."},
      {"mistyped address", "127.0.0.l",
       "The server at 127.0.0.l:8000 cannot be reached. No computer of this name was found: the address may be "
       "mistyped.",
       "Nie można połączyć się z serwerem 127.0.0.l:8000. Nie znaleziono komputera o tej nazwie: adres może "
       "zawierać literówkę."},
      {"no answer", "127.0.0.32", "The server at 127.0.0.32:8000 cannot be reached. It did not answer in time.",
       "Nie można połączyć się z serwerem 127.0.0.32:8000. Serwer nie odpowiedział w wyznaczonym czasie."},
  };
  // Takes every connection and never answers.
  LoopbackServer silent("127.0.0.32");
  silent.handle("/", [](SoupServerMessage* message, const std::string&) { soup_server_message_pause(message); });

  for (const Case& c : cases) {
    for (const Language& language : kLanguages) {
      SCOPED_TRACE(std::string(c.name) + " " + language.tag);
      TestHome home;
      home.store_address(c.address);
      Life life(home, {language.tag});
      life.launcher().main_window().load_failures().set_answer_timeout(1500ms);
      ASSERT_TRUE(life.wait_workspace());
      const Json before = tab_state(life);
      ASSERT_TRUE(life.wait_for(has_failure("tab-1")));

      const std::string path =
          language.polish
              ? "Adres serwera „" + std::string(c.address) + "” jest zapisany w pliku " + home.address_file() +
                    ". Jeśli jest błędny, zmień go przyciskiem „Zmień adres serwera”."
              : "The server address \u201C" + std::string(c.address) + "\u201D is kept in the file " +
                    home.address_file() + ". If it is wrong, change it with \u201CChange server address\u201D.";
      EXPECT_EQ(
          failure_of(life, "tab-1"),
          (Json{{"shown", true},
                {"title", title(language.polish)},
                {"reason", language.polish ? c.polish : c.english},
                {"path", path},
                {"retrying", language.polish ? "Aplikacja sama ponawia próby." : "The launcher tries again by itself."},
                {"button", language.polish ? "Spróbuj ponownie" : "Try again"},
                {"change", language.polish ? "Zmień adres serwera" : "Change server address"},
                {"beside", "iframeContainer"}}));
      EXPECT_EQ(tab_state(life), before) << "a failed load changed a tab";
    }
  }
}

TEST(PageLoadFailures, ServerThatRefusesFramingIsNamed) {
  struct Case {
    const char* name;
    const char* header;
    const char* value;
  };
  const Case cases[] = {
      {"X-Frame-Options DENY", "X-Frame-Options", "DENY"},
      {"X-Frame-Options SAMEORIGIN", "X-Frame-Options", "SAMEORIGIN"},
      {"frame-ancestors 'none'", "Content-Security-Policy", "frame-ancestors 'none'"},
      // A wildcard covers network schemes only, never the launcher's own.
      {"frame-ancestors *", "Content-Security-Policy", "frame-ancestors *"},
  };
  for (const Case& c : cases) {
    for (const Language& language : kLanguages) {
      SCOPED_TRACE(std::string(c.name) + " " + language.tag);
      TestHome home;
      LoopbackServer server("192.0.2.33");
      bool refuse = false;
      server.handle("/", [&](SoupServerMessage* message, const std::string&) {
        if (refuse) {
          soup_message_headers_append(soup_server_message_get_response_headers(message), c.header, c.value);
        }
        soup_server_message_set_status(message, 200, nullptr);
        soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, kRelayPage,
                                         std::strlen(kRelayPage));
      });
      home.store_address(server.address());
      {
        Life first(home);
        ASSERT_TRUE(first.wait_workspace());
        // A restored tab, hidden behind the main tab, fails as well.
        first.seed_saved(saved_list({{"Druga", server.origin() + "/"}}));
      }
      refuse = true;
      Life life(home, {language.tag});
      ASSERT_TRUE(life.wait_workspace());
      const Json before = tab_state(life);
      ASSERT_TRUE(life.wait_for(has_failure("tab-1") + " && " + has_failure("tab-2")));

      const std::string reason =
          language.polish
              ? "Serwer 192.0.2.33:8000 nie pozwala wyświetlać swoich stron wewnątrz aplikacji (zabrania tego "
                "nagłówkiem X-Frame-Options albo Content-Security-Policy z frame-ancestors). Administrator serwera "
                "musi usunąć nagłówek X-Frame-Options, a w Content-Security-Policy zezwolić aplikacji: "
                "frame-ancestors morv://localhost (* jej nie obejmuje)."
              : "The server at 192.0.2.33:8000 does not allow its pages to be shown inside the launcher (it forbids "
                "this with X-Frame-Options or a Content-Security-Policy with frame-ancestors). The server's "
                "administrator must send no X-Frame-Options header, and allow the launcher in "
                "Content-Security-Policy: frame-ancestors morv://localhost (* does not cover it).";
      Json expected{
          {"shown", true},
          {"title", title(language.polish)},
          {"reason", reason},
          // The address is right: no word of the address file, nor of changing it.
          {"path", nullptr},
          {"retrying", language.polish ? "Aplikacja sama ponawia próby." : "The launcher tries again by itself."},
          {"button", language.polish ? "Spróbuj ponownie" : "Try again"},
          {"change", nullptr},
          {"beside", "iframeContainer"}};
      EXPECT_EQ(failure_of(life, "tab-1"), expected);
      expected["shown"] = false;
      EXPECT_EQ(failure_of(life, "tab-2"), expected);

      // Its message goes with the tab: shown while it is active, never over another tab.
      life.click_tab("tab-2");
      EXPECT_EQ(failure_of(life, "tab-2")["shown"], true);
      EXPECT_EQ(failure_of(life, "tab-1")["shown"], false);
      EXPECT_EQ(life.active_tab(), "tab-2");
      life.click_close("tab-2");
      EXPECT_EQ(life.eval("return document.querySelectorAll('.load-failure').length;"), 1);
      EXPECT_EQ(failure_of(life, "tab-1")["shown"], true);
      // Closing wrote the list, as ever; the failures changed nothing else.
      Json after = before;
      after[0].erase(1);
      after[1] = "[]";
      after[2].erase(1);
      after[3].erase(1);
      after[3][0][1] = "tab active";
      after[2][0][1] = "app-iframe active";
      EXPECT_EQ(tab_state(life), after);
    }
  }
}

// What the refusal's message tells the administrator to set lets the page in.
TEST(PageLoadFailures, ServerThatAllowsTheLauncherAsFrameAncestorIsShown) {
  TestHome home;
  LoopbackServer server("192.0.2.33");
  server.handle("/", [](SoupServerMessage* message, const std::string&) {
    soup_message_headers_append(soup_server_message_get_response_headers(message), "Content-Security-Policy",
                                "frame-ancestors morv://localhost");
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, kRelayPage,
                                     std::strlen(kRelayPage));
  });
  home.store_address(server.address());
  Life life(home);
  ASSERT_TRUE(life.wait_workspace());
  ASSERT_TRUE(life.wait_ready("tab-1"));
  EXPECT_EQ(life.eval("return " + has_no_failure("tab-1") + ";"), true);
}

// The server's own error pages are its content.
TEST(PageLoadFailures, ErrorPageOfTheServerIsShownAsItIs) {
  TestHome home;
  LoopbackServer server("127.0.0.34");
  for (const unsigned status : {404u, 500u}) {
    const std::string path = "/status-" + std::to_string(status);
    server.handle(path, [status](SoupServerMessage* message, const std::string&) {
      soup_server_message_set_status(message, status, nullptr);
      soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, kRelayPage,
                                       std::strlen(kRelayPage));
    });
  }
  server.page("/", kRelayPage);
  home.store_address(server.address());
  Life life(home);
  ASSERT_TRUE(life.wait_workspace());
  life.seed_saved(saved_list({{"404", server.origin() + "/status-404"}, {"500", server.origin() + "/status-500"}}));
  life.reload();
  ASSERT_TRUE(life.wait_workspace());
  for (const char* tab : {"tab-1", "tab-2", "tab-3"}) ASSERT_TRUE(life.wait_ready(tab)) << tab;
  // A failure is reported within moments of its load; none comes. No
  // marker: the shell may wait out its claim window (a second) before it
  // reports.
  EXPECT_EQ(life.launcher().eval("await new Promise((r) => setTimeout(r, 1500));"
                                 "return document.querySelectorAll('.load-failure').length;"),
            0);
}

// No server when the launcher starts: every tab, hidden ones too, shows its
// page once the server is up, without any key pressed.
TEST(PageLoadFailures, TabsComeBackWhenTheServerStarts) {
  TestHome home;
  const std::string address = "127.0.0.35";
  const std::string origin = "http://" + address + ":8000";
  home.store_address(address);
  {
    Server first(address);
    Life life(home);
    ASSERT_TRUE(life.wait_workspace());
    life.seed_saved(saved_list({{"Faktury", origin + "/faktury"}, {"Raporty", origin + "/raporty"}}));
  }
  Life life(home);
  ASSERT_TRUE(life.wait_workspace());
  const Json before = tab_state(life);
  ASSERT_TRUE(life.wait_for(has_failure("tab-1") + " && " + has_failure("tab-2") + " && " + has_failure("tab-3")));
  EXPECT_EQ(failure_of(life, "tab-1")["shown"], true);
  EXPECT_EQ(failure_of(life, "tab-3")["shown"], false);

  LoopbackServer server(address);
  for (const char* path : {"/", "/faktury", "/raporty"}) server.page(path, kRelayPage);
  for (const char* tab : {"tab-1", "tab-2", "tab-3"}) {
    EXPECT_TRUE(life.wait_ready(tab)) << tab;
    EXPECT_TRUE(life.wait_for(has_no_failure(tab), 5s)) << tab;
  }
  EXPECT_EQ(tab_state(life), before);
  EXPECT_EQ(life.active_tab(), "tab-1");
}

// The server stops while the launcher runs: a link followed in a tab and a
// reload with F5 say so, and the tabs show their pages once it is back.
TEST(PageLoadFailures, ServerStoppedAndRestartedDuringUse) {
  TestHome home;
  const std::string address = "127.0.0.36";
  constexpr const char* kLinkPage = R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0"><a id="next" href="/next" style="display:block;width:100vw;height:100vh">next</a><script>
window.addEventListener('load', () => top.postMessage({ type: 'READY', href: location.href }, '*'));
</script></body></html>)HTML";
  auto serve = [&](LoopbackServer& server) {
    server.page("/", kLinkPage);
    server.page("/next", kRelayPage);
  };
  home.store_address(address);
  auto server = std::make_unique<LoopbackServer>(address);
  serve(*server);
  Life life(home);
  ASSERT_TRUE(life.wait_workspace());
  life.click_new_tab();
  ASSERT_TRUE(life.wait_ready("tab-1"));
  ASSERT_TRUE(life.wait_ready("tab-2"));
  life.eval("__probe.length = 0;");
  const Json before = tab_state(life);
  server.reset();

  // A real click on the link inside the active tab's page.
  life.real_click("#iframe-tab-2");
  ASSERT_TRUE(life.wait_for(has_failure("tab-2")));
  EXPECT_EQ(failure_of(life, "tab-2")["shown"], true);
  // The F5 key on the main tab.
  life.click_tab("tab-1");
  life.launcher().keys({"F5"});
  ASSERT_TRUE(life.wait_for(has_failure("tab-1")));
  EXPECT_EQ(failure_of(life, "tab-1")["shown"], true);
  EXPECT_EQ(failure_of(life, "tab-2")["shown"], false);

  server = std::make_unique<LoopbackServer>(address);
  serve(*server);
  for (const char* tab : {"tab-1", "tab-2"}) EXPECT_TRUE(life.wait_for(has_no_failure(tab))) << tab;
  // Each tab came back on the page that had failed in it.
  EXPECT_TRUE(life.wait_for(
      "__probe.some((p) => p.from === 'tab-2' && p.data.href === " + js("http://" + address + ":8000/next") + ")"));
  EXPECT_TRUE(life.wait_for(
      "__probe.some((p) => p.from === 'tab-1' && p.data.href === " + js("http://" + address + ":8000/") + ")"));
  life.click_tab("tab-2");
  EXPECT_EQ(tab_state(life), before);
}

// The "Try again" button, and the machine's network coming back, try at once.
TEST(PageLoadFailures, TryAgainAndTheNetworkComingBackRetryAtOnce) {
  TestHome home;
  const std::string address = "127.0.0.37";
  home.store_address(address);
  Life life(home);
  set_retry(life, 600000, 600000);
  ASSERT_TRUE(life.wait_workspace());
  life.click_new_tab();
  ASSERT_TRUE(life.wait_for(has_failure("tab-1") + " && " + has_failure("tab-2")));

  auto server = std::make_unique<LoopbackServer>(address);
  server->page("/", kRelayPage);
  life.real_click("#failure-tab-2 .btn-primary");
  ASSERT_TRUE(life.wait_ready("tab-2"));
  EXPECT_TRUE(life.wait_for(has_no_failure("tab-2")));
  // One tab that answers again brings the others back at once.
  ASSERT_TRUE(life.wait_ready("tab-1"));
  EXPECT_TRUE(life.wait_for(has_no_failure("tab-1")));

  server.reset();
  life.click_new_tab();
  ASSERT_TRUE(life.wait_for(has_failure("tab-3")));
  server = std::make_unique<LoopbackServer>(address);
  server->page("/", kRelayPage);
  g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE);
  ASSERT_TRUE(life.wait_ready("tab-3"));
  EXPECT_TRUE(life.wait_for(has_no_failure("tab-3")));
}

// The addresses of the view's loads that the engine reported as failed.
class FailedLoads {
 public:
  explicit FailedLoads(WebKitWebView* view)
      : started_(connect_signal(view, "resource-load-started", on_started, this)) {}
  bool has(const std::string& uri) const { return std::find(uris_.begin(), uris_.end(), uri) != uris_.end(); }

 private:
  static void on_started(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer self) {
    auto* loads = static_cast<FailedLoads*>(self);
    loads->failed_.push_back(connect_signal(resource, "failed", on_failed, self));
  }
  static void on_failed(WebKitWebResource* resource, GError*, gpointer self) {
    static_cast<FailedLoads*>(self)->uris_.emplace_back(webkit_web_resource_get_uri(resource));
  }

  SignalConnection started_;
  std::vector<SignalConnection> failed_;
  std::vector<std::string> uris_;
};

// A page of another site, framed inside a tab's page, whose own loads fail
// (after a real click on its link, or by itself on the tab's own address):
// the tab shows no message and stays on its page, and nothing of the
// nested page's is ever loaded into the tab frame.
TEST(PageLoadFailures, NestedFrameCannotFailItsTab) {
  const std::string tab_host = "127.0.0.51";
  const std::string tab_origin = "http://" + tab_host + ":8000";
  const std::string foreign = "http://127.0.0.52:8000";
  // Takes every connection and never answers.
  LoopbackServer silent("127.0.0.53");
  silent.handle("/x", [](SoupServerMessage* message, const std::string&) { soup_server_message_pause(message); });
  LoopbackServer server(tab_host);
  // The tab's own address refuses to be framed by the foreign page only.
  server.handle("/", [&](SoupServerMessage* message, const std::string&) {
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    const char* referer = soup_message_headers_get_one(headers, "Referer");
    if (referer && std::string(referer).starts_with(foreign)) {
      soup_message_headers_append(soup_server_message_get_response_headers(message), "X-Frame-Options", "DENY");
    }
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, kRelayPage,
                                     std::strlen(kRelayPage));
  });
  // The tab's page: the foreign page over all of it.
  server.handle("/nesting", [&](SoupServerMessage* message, const std::string&) {
    const char* query = g_uri_get_query(soup_server_message_get_uri(message));
    const std::string html = R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body style="margin:0">
<iframe src=")HTML" + foreign +
                             "/" + (query ? query : "") +
                             R"HTML(" style="position:fixed;top:0;left:0;width:100vw;height:100vh;border:0"></iframe>
<script>window.addEventListener('load', () => top.postMessage({ type: 'READY', href: location.href }, '*'));</script>
</body></html>)HTML";
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_COPY, html.data(), html.size());
  });
  LoopbackServer other("127.0.0.52");
  auto link_page = [](const std::string& target) {
    return R"HTML(<!DOCTYPE html><html><body style="margin:0"><a href=")HTML" + target +
           R"HTML(" style="display:block;width:100vw;height:100vh">go</a></body></html>)HTML";
  };
  other.page("/refused", link_page("http://127.0.0.52:8001/x"));
  other.page("/silent", link_page(silent.origin() + "/x"));
  other.page("/to-tab",
             "<!DOCTYPE html><html><body><script>window.addEventListener('load', () => "
             "{ location.href = " +
                 js(tab_origin + "/") + "; });</script></body></html>");

  struct Case {
    const char* nested;  // the foreign page
    bool click;
    std::string failed;  // the nested load that fails
  };
  const Case cases[] = {
      {"silent", true, silent.origin() + "/x"},
      {"refused", true, "http://127.0.0.52:8001/x"},
      {"to-tab", false, tab_origin + "/"},
  };
  TestHome home;
  home.store_address(tab_host);
  Life life(home);
  life.launcher().main_window().load_failures().set_answer_timeout(1000ms);
  FailedLoads failed(life.launcher().web_view());
  set_retry(life, 200, 200);
  ASSERT_TRUE(life.wait_workspace());
  ASSERT_TRUE(life.wait_ready("tab-1"));
  int tab_number = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nested);
    const std::string tab = "tab-" + std::to_string(++tab_number);
    const std::string tab_page = tab_origin + "/nesting?" + c.nested;
    life.eval("openTab('N', " + js(tab_page) + ");");
    ASSERT_TRUE(life.wait_ready(tab));
    const Json before = tab_state(life);
    if (c.click) life.real_click("#iframe-" + tab);
    const bool silent_case = std::string(c.nested) == "silent";
    if (silent_case) {
      ASSERT_TRUE(silent.wait_for_request("/x"));
    } else {
      ASSERT_TRUE(run_until([&] { return failed.has(c.failed); }));
    }
    const std::size_t nested_loads = silent.count_requests("/x") + server.count_requests("/");
    // A report comes within moments of the failure (of the answer timeout
    // for the silent server), and a retry 200 ms after it: the shell's and
    // the page's own times, which no event marks.
    life.eval(std::string("await new Promise((r) => setTimeout(r, ") + (silent_case ? "2000" : "1000") + "));");
    EXPECT_EQ(life.eval("return document.querySelectorAll('.load-failure').length;"), 0);
    EXPECT_EQ(tab_state(life), before);
    // The tab frame showed one document, its page, and loaded it once.
    EXPECT_EQ(life.eval("return tabHistories[" + js(tab) + "].entries;"), Json::array({tab_page}));
    EXPECT_EQ(life.eval("return __probe.filter((p) => p.from === " + js(tab) + " && p.data.type === 'READY').length;"),
              1);
    EXPECT_EQ(silent.count_requests("/x") + server.count_requests("/"), nested_loads)
        << "the nested address loaded again";
  }
}

// The tab's own page fails it, whatever it leads to, also before it has
// loaded: a link followed while an image of the page is still on its way.
TEST(PageLoadFailures, TabsOwnLinkFailsTheTabBeforeItsPageHasLoaded) {
  TestHome home;
  LoopbackServer silent("127.0.0.62");
  silent.handle("/image", [](SoupServerMessage* message, const std::string&) { soup_server_message_pause(message); });
  LoopbackServer server("127.0.0.61");
  server.page("/", kRelayPage);
  server.page("/loading", R"HTML(<!DOCTYPE html><html><body style="margin:0">
<a href="http://127.0.0.61:8001/next" style="display:block;width:100vw;height:100vh">next</a>
<img src=")HTML" + silent.origin() +
                              R"HTML(/image"></body></html>)HTML");
  home.store_address(server.address());
  Life life(home);
  set_retry(life, 600000, 600000);
  ASSERT_TRUE(life.wait_workspace());
  ASSERT_TRUE(life.wait_ready("tab-1"));
  life.eval("openTab('N', " + js(server.origin() + "/loading") + ");");
  ASSERT_TRUE(silent.wait_for_request("/image"));
  life.real_click("#iframe-tab-2");
  ASSERT_TRUE(life.wait_for(has_failure("tab-2")));
  EXPECT_EQ(failure_of(life, "tab-2")["reason"],
            "The server at 127.0.0.61:8001 cannot be reached. It refused the connection: it may be switched off, or "
            "not running on this port.");
  EXPECT_EQ(life.eval("return document.querySelectorAll('.load-failure').length;"), 1);
}

// Changing the server address from the first tab's message.

// A server page for these tests: it reports when it has loaded, frames a
// nested page on request, runs the script that a test hands it and reports
// the outcome, and counts the keys it gets.
constexpr const char* kProbePage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>probe</title></head><body><script>
window.__keys = 0;
addEventListener('keydown', () => { window.__keys += 1; }, true);
addEventListener('message', (event) => {
  const command = event.data;
  if (!command || typeof command !== 'object') return;
  if (typeof command.nest === 'string') {
    const nested = document.createElement('iframe');
    nested.src = command.nest;
    document.body.appendChild(nested);
  }
  if (typeof command.run === 'string') {
    let result;
    try { result = String((0, eval)(command.run)); } catch (e) { result = 'threw ' + e.name; }
    top.postMessage({ type: 'REPORT', seq: command.seq, result }, '*');
  }
});
addEventListener('load', () => top.postMessage({ type: 'READY', href: location.href }, '*'));
</script></body></html>)HTML";

// Runs `code` in the page at `window_expr` and waits for its outcome.
Json run_in(Life& life, const std::string& window_expr, const std::string& code) {
  static int seq = 1000;
  ++seq;
  life.eval(window_expr + ".postMessage({ run: " + js(code) + ", seq: " + std::to_string(seq) + " }, '*');");
  const Json report = wait_report(life, seq);
  return report.is_object() ? report.value("result", Json()) : Json();
}

// The launcher page loads its next life by itself; this counts the loads.
class PageLoads {
 public:
  explicit PageLoads(WebKitWebView* view) : changed_(connect_signal(view, "load-changed", on_changed, this)) {}
  int finished() const { return finished_; }

 private:
  static void on_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) ++static_cast<PageLoads*>(self)->finished_;
  }
  SignalConnection changed_;
  int finished_ = 0;
};

constexpr const char* kSetupCardShown =
    "!document.getElementById('setupView').classList.contains('hidden') && "
    "!document.getElementById('authWrapper').classList.contains('hidden') && "
    "!document.getElementById('appView').classList.contains('active')";
constexpr const char* kWorkspaceShown =
    "document.getElementById('setupView').classList.contains('hidden') && "
    "document.getElementById('authWrapper').classList.contains('hidden') && "
    "document.getElementById('appView').classList.contains('active')";

void type_keys(Life& life, const std::string& text) {
  life.launcher().xdotool({"windowfocus", "--sync", "{window}", "type", "--delay", "15", text});
}

TEST(PageAddressChange, FirstTabsMessageChangesTheAddressWithRealKeys) {
  struct Case {
    const char* name;
    std::string stored;
    std::string typed;
    std::string saved;  // the address stored afterwards
    bool tabs_kept;
  };
  const Case cases[] = {
      // A tab of the old server would lead back to it.
      {"another host", "127.0.0.40", "127.0.0.41", "127.0.0.41", false},
      {"the same host", "127.0.0.42", " 127.0.0.42:8000/start ", "127.0.0.42", true},
  };
  LoopbackServer other("127.0.0.41");
  other.page("/", kProbePage);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHome home;
    home.store_address(c.stored);
    const std::string old_base = "http://" + c.stored + ":8000";
    const std::string new_base = "http://" + c.saved + ":8000";
    {
      Life first(home);
      ASSERT_TRUE(first.wait_workspace());
      first.seed_saved(saved_list({{"Faktury", old_base + "/faktury"}}));
    }
    Life life(home);
    PageLoads loads(life.launcher().web_view());
    ASSERT_TRUE(life.wait_workspace());
    ASSERT_TRUE(life.wait_for(has_failure("tab-1") + " && " + has_failure("tab-2")));
    // Only the first tab offers it: another tab's page is no word on the address.
    EXPECT_EQ(failure_of(life, "tab-1")["change"], "Change server address");
    EXPECT_EQ(failure_of(life, "tab-2")["change"], nullptr);
    const Json saved_before = life.saved();
    life.eval("window.__oldLife = true;");

    life.real_click("#failure-tab-1 .load-failure-change");
    ASSERT_TRUE(life.wait_for(kSetupCardShown));
    EXPECT_EQ(life.eval(R"JS(
      const field = document.getElementById('serverIp');
      const cancel = document.getElementById('addressChangeCancel');
      return [field.value, field.selectionStart, field.selectionEnd, document.activeElement.id,
              cancel && getComputedStyle(cancel).display !== 'none' ? cancel.textContent : null];
    )JS"),
              Json::array({c.stored, 0, c.stored.size(), "serverIp", "Cancel"}));
    // Nothing is written until the new address is saved.
    EXPECT_EQ(home.stored_address(), c.stored);
    EXPECT_EQ(life.saved(), saved_before);

    std::unique_ptr<LoopbackServer> same;
    if (c.tabs_kept) {
      same = std::make_unique<LoopbackServer>(c.stored);
      for (const char* path : {"/", "/faktury"}) same->page(path, kProbePage);
    }
    // The typed text replaces the selected address.
    type_keys(life, c.typed);
    life.launcher().keys({"Return"});
    ASSERT_TRUE(run_until([&] { return loads.finished() > 0; })) << "no new page life";
    life.eval(kMessageProbe);
    ASSERT_TRUE(life.wait_workspace());
    // The new life knew from its start that it connects, and showed no setup card meanwhile.
    EXPECT_EQ(life.eval("return [window.__oldLife, reconnecting, sessionStorage.getItem('morv_reconnect')];"),
              Json::array({nullptr, true, nullptr}));
    EXPECT_EQ(home.stored_address(), c.saved);
    EXPECT_EQ(life.eval("return baseUrl;"), new_base);
    if (c.tabs_kept) {
      EXPECT_EQ(life.tab_ids(), (Ids{"tab-1", "tab-2"}));
      EXPECT_EQ(life.frame_sources(), (Ids{new_base, old_base + "/faktury"}));
      EXPECT_EQ(life.saved(), saved_before);
      ASSERT_TRUE(life.wait_ready("tab-2"));
    } else {
      EXPECT_EQ(life.tab_ids(), Ids{"tab-1"});
      EXPECT_EQ(life.frame_sources(), Ids{new_base});
      EXPECT_EQ(life.saved(), "[]");
    }
    ASSERT_TRUE(life.wait_ready("tab-1"));
    EXPECT_EQ(life.eval("return document.querySelectorAll('.load-failure').length;"), 0);

    // The shell names the new server too: it heads a page's dialogs.
    life.eval(frame_window("tab-1") + ".postMessage({ run: \"setTimeout(() => alert('which server?'), 0)\" }, '*');");
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(run_until([&] {
      dialog = shown_dialog();
      return dialog && property_of(dialog, "secondary-text") == "which server?" && gtk_widget_get_mapped(dialog);
    }));
    EXPECT_EQ(property_of(dialog, "text"), new_base);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    ASSERT_TRUE(run_until([] { return shown_dialog() == nullptr; }));
  }
}

// The first tab led elsewhere by its page: a failure there says nothing
// about the stored address.
TEST(PageAddressChange, FirstTabOnAnotherServerOffersNoChange) {
  TestHome home;
  LoopbackServer server("127.0.0.47");
  server.page("/", R"HTML(<!DOCTYPE html><html><body style="margin:0">
<a href="http://127.0.0.47:8001/" style="display:block;width:100vw;height:100vh">elsewhere</a><script>
window.addEventListener('load', () => top.postMessage({ type: 'READY', href: location.href }, '*'));
</script></body></html>)HTML");
  home.store_address(server.address());
  Life life(home);
  ASSERT_TRUE(life.wait_workspace());
  ASSERT_TRUE(life.wait_ready("tab-1"));
  life.real_click("#iframe-tab-1");
  ASSERT_TRUE(life.wait_for(has_failure("tab-1")));
  const Json failure = failure_of(life, "tab-1");
  EXPECT_EQ(failure["reason"],
            "The server at 127.0.0.47:8001 cannot be reached. It refused the connection: it may be switched off, or "
            "not running on this port.");
  EXPECT_EQ(failure["path"], nullptr);
  EXPECT_EQ(failure["change"], nullptr);
}

// Sets the file's immutable flag while it lives: not even root may write it.
class Immutable {
 public:
  explicit Immutable(const std::string& path) : path_(path) { set(true); }
  ~Immutable() { set(false); }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;

 private:
  void set(bool on) {
    const int fd = open(path_.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << path_;
    int flags = 0;
    EXPECT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0) << std::strerror(errno);
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0) << std::strerror(errno);
    close(fd);
  }
  std::string path_;
};

TEST(PageAddressChange, FailedSaveKeepsTheOldAddressAndCancelGoesBack) {
  TestHome home;
  home.store_address("127.0.0.43");
  Life life(home, {"pl-PL"});
  ASSERT_TRUE(life.wait_workspace());
  life.click_new_tab();
  life.click_tab("tab-1");
  ASSERT_TRUE(life.wait_for(has_failure("tab-1") + " && " + has_failure("tab-2")));
  const Json before = tab_state(life);
  Immutable unwritable(home.address_file());
  life.eval("window.__oldLife = true;");

  life.real_click("#failure-tab-1 .load-failure-change");
  ASSERT_TRUE(life.wait_for(kSetupCardShown));
  EXPECT_EQ(life.eval("return document.getElementById('addressChangeCancel').textContent;"), "Anuluj");
  type_keys(life, "127.0.0.44");
  life.launcher().keys({"Return"});
  ASSERT_TRUE(life.wait_for("!document.getElementById('customAlertOverlay').classList.contains('hidden')"));
  EXPECT_EQ(life.alert(), "Error: Operation not permitted (os error 1)");
  EXPECT_EQ(home.stored_address(), "127.0.0.43");
  EXPECT_EQ(life.eval("return [window.__oldLife, baseUrl, document.getElementById('serverIp').value];"),
            Json::array({true, "http://127.0.0.43:8000", "127.0.0.44"}));
  EXPECT_EQ(life.eval("return " + std::string(kSetupCardShown) + ";"), true);

  // Enter closes the alert, Escape then leaves the card: the workspace is
  // as it was, on the tab that was shown.
  life.launcher().keys({"Return"});
  ASSERT_TRUE(life.wait_for("document.getElementById('customAlertOverlay').classList.contains('hidden')"));
  EXPECT_EQ(life.eval("return document.activeElement.id;"), "serverIp");
  life.launcher().keys({"Escape"});
  ASSERT_TRUE(life.wait_for(kWorkspaceShown));
  EXPECT_EQ(tab_state(life), before);
  EXPECT_EQ(life.active_tab(), "tab-1");
  EXPECT_EQ(failure_of(life, "tab-1")["shown"], true);
  EXPECT_EQ(life.eval("return [document.activeElement.id, document.getElementById('addressChangeCancel'), "
                      "window.__oldLife];"),
            Json::array({"iframe-tab-1", nullptr, true}));
  EXPECT_EQ(home.stored_address(), "127.0.0.43");
}

// Pages of the server, and a page of another site framed in one, try every
// way they can see to reach the change: none opens the card or saves.
TEST(PageAddressChange, FramedPagesCannotReachIt) {
  TestHome home;
  const std::string address = "127.0.0.45";
  auto server = std::make_unique<LoopbackServer>(address);
  server->page("/", kProbePage);
  LoopbackServer foreign("127.0.0.46");
  foreign.page("/", kProbePage);
  home.store_address(address);
  Life life(home);
  ASSERT_TRUE(life.wait_workspace());
  ASSERT_TRUE(life.wait_ready("tab-1"));
  life.eval("openTab('P', baseUrl + '/');");
  ASSERT_TRUE(life.wait_ready("tab-2"));
  life.eval(frame_window("tab-2") + ".postMessage({ nest: " + js(foreign.origin() + "/") + " }, '*');");
  ASSERT_TRUE(life.wait_ready("nested:tab-2"));
  // The server stops; the first tab's reload fails and offers the change.
  life.click_tab("tab-1");
  server.reset();
  life.launcher().keys({"F5"});
  ASSERT_TRUE(life.wait_for(has_failure("tab-1")));
  ASSERT_EQ(failure_of(life, "tab-1")["change"], "Change server address");
  life.eval("window.__oldLife = true;");

  const std::vector<std::string> attempts = {
      "top.showAddressChange()",
      "top.saveAndConnect()",
      "top.document.querySelector('#failure-tab-1 .load-failure-change').click()",
      "top.document.getElementById('serverIp').value = 'evil'",
      "top.frames[0].frameElement.parentElement.querySelector('.load-failure-change').click()",
      "top.location.reload()",
      "top.postMessage({ type: 'CHANGE_SERVER_ADDRESS', ip: '127.0.0.99' }, '*')",
      "top.postMessage('showAddressChange', '*')",
      "top.postMessage({ type: 'UPDATE_TITLE', title: 'x', url: 'http://127.0.0.99:8000/' }, '*')",
      "top.focus()",
  };
  for (const std::string& from : {frame_window("tab-2"), nested_window("tab-2")}) {
    for (const std::string& attempt : attempts) {
      const Json result = run_in(life, from, attempt);
      // What touches the launcher's document or functions throws; the
      // rest runs and must change nothing.
      if (attempt.find("postMessage") == std::string::npos && attempt != "top.focus()") {
        EXPECT_TRUE(result.is_string() && result.get<std::string>().starts_with("threw "))
            << from << ": " << attempt << " gave " << result;
      }
    }
  }
  // The focus left where the pages put it: the user's Enter and Space, then
  // Ctrl+T, which opens a tab once the keys before it were handled.
  life.launcher().keys({"Return", "space", "ctrl+t"});
  ASSERT_TRUE(life.wait_for("document.getElementById('btn-tab-3') !== null"));
  EXPECT_EQ(life.eval("return " + std::string(kWorkspaceShown) + " && !changingAddress && window.__oldLife;"), true);
  EXPECT_EQ(home.stored_address(), address);

  // While the card is open, pages behind it that take the focus, again
  // and again, get none of the keys typed into the address.
  life.click_tab("tab-1");
  const Json saved = life.saved();
  life.real_click("#failure-tab-1 .load-failure-change");
  ASSERT_TRUE(life.wait_for(kSetupCardShown));
  const std::string steal =
      "const i = document.createElement('input'); document.body.appendChild(i); "
      "setInterval(() => { i.focus(); window.focus(); }, 3); document.hasFocus()";
  run_in(life, frame_window("tab-2"), steal);
  run_in(life, nested_window("tab-2"), steal);
  const std::string typed = "abcdefghijklmnopqrstuvwxyz";
  type_keys(life, typed);
  ASSERT_TRUE(life.wait_for("document.getElementById('serverIp').value.length >= " + std::to_string(typed.size()), 5s));
  EXPECT_EQ(life.eval("return document.getElementById('serverIp').value;"), typed);
  EXPECT_EQ(run_in(life, frame_window("tab-2"), "window.__keys"), "0");
  EXPECT_EQ(run_in(life, nested_window("tab-2"), "window.__keys"), "0");
  life.launcher().keys({"Escape"});
  ASSERT_TRUE(life.wait_for(kWorkspaceShown));
  EXPECT_EQ(home.stored_address(), address);
  EXPECT_EQ(life.saved(), saved);
}

}  // namespace
}  // namespace morv::e2e::page

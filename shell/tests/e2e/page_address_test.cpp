// The server address: the start-up read, the setup form with its refusals
// and its normalisation, the save and its failure, and the connection.

#include <glib/gstdio.h>

#include <cstdio>

#include "page_fixture.h"

namespace morv::e2e::page {
namespace {

bool setup_card_shown(Life& life) {
  return life.eval(R"JS(
    const hidden = (id) => document.getElementById(id).classList.contains('hidden');
    return !hidden('authWrapper') && !hidden('setupView') && hidden('connectingView') &&
           !document.getElementById('appView').classList.contains('active') && baseUrl === '';
  )JS") == Json(true);
}

bool connecting_card_shown(Life& life) {
  return life.eval(R"JS(
    const hidden = (id) => document.getElementById(id).classList.contains('hidden');
    return !hidden('authWrapper') && hidden('setupView') && !hidden('connectingView') &&
           document.getElementById('connectingText').textContent === lang.loading;
  )JS") == Json(true);
}

void type_and_press(Life& life, const std::string& typed) {
  life.eval("document.getElementById('serverIp').value = " + js(typed) + "; document.getElementById('uiBtn').click();");
}

// The error text with which the shell refuses `command` right now.
std::string shell_error(Life& life, const std::string& command, const std::string& args) {
  return life
      .eval("try { await __SHELL__.core.invoke(" + js(command) + ", " + args +
            "); return 'no error'; } catch (e) { return e; }")
      .get<std::string>();
}

TEST(PageAddress, RefusedInputsKeepTheSetupCardAndStoreNothing) {
  enum Refusal { kEmpty, kProtocol };
  struct Case {
    const char* typed;
    Refusal refusal;
  };
  const Case cases[] = {
      {"", kEmpty},
      {" \t  ", kEmpty},
      {"http://127.0.0.9", kProtocol},
      {"https://127.0.0.9", kProtocol},
      {"HTTPS://127.0.0.9:8000/x", kProtocol},
      {"  hTtP://127.0.0.9", kProtocol},
      {"HttpS://", kProtocol},
      // Cut at "/" and ":", these leave no host at all.
      {"/127.0.0.9", kEmpty},
      {":8000", kEmpty},
      {"  /", kEmpty},
  };
  struct Language {
    const char* tag;
    const char* empty;
    const char* protocol;
  };
  const Language languages[] = {
      {"en-US", "Please enter the server address.", "Please enter the IP or domain only."},
      {"pl-PL", "Proszę podać adres serwera.", "Proszę podać sam adres IP lub domenę (bez http:// i https://)."},
  };
  TestHome home;
  for (const auto& language : languages) {
    Life life(home, {language.tag});
    // A faulty page must not frame what it failed to refuse.
    life.stub_workspace();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(language.tag) + " typed \"" + c.typed + "\"");
      type_and_press(life, c.typed);
      EXPECT_EQ(life.alert(), c.refusal == kEmpty ? language.empty : language.protocol);
      EXPECT_EQ(life.eval("return document.getElementById('serverIp').value;"), c.typed);
      EXPECT_TRUE(setup_card_shown(life));
      life.eval("closeCustomAlert();");
    }
    life.settle_shell_calls();
    EXPECT_FALSE(home.stored_address()) << "a refused input was stored";
    EXPECT_TRUE(setup_card_shown(life));
  }
}

TEST(PageAddress, TypedAddressIsNormalisedBeforeItIsStored) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {
      {"  127.0.0.9  ", "127.0.0.9"},
      {"\t10.0.0.5\t", "10.0.0.5"},
      {"Serwer.Firma.PL", "serwer.firma.pl"},
      {"Serwer.ZAŻÓŁĆ.pl", "serwer.zażółć.pl"},
      {"127.0.0.9:9000", "127.0.0.9"},
      {"127.0.0.9/app/start", "127.0.0.9"},
      {"127.0.0.9:9000/app:x", "127.0.0.9"},
      {"host/a:b", "host"},
      // Another scheme is not refused: the cut at ":" keeps its name.
      {"ftp://files.local", "ftp"},
      // Spaces inside stay; an IPv6 address breaks at its first ":".
      {"a b", "a b"},
      {"fe80::1", "fe80"},
  };
  TestHome home;
  Life life(home);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    std::remove(home.address_file().c_str());
    life.reload();
    life.stub_workspace();
    life.eval("window.__pressedAt = performance.now();");
    type_and_press(life, c.typed);
    ASSERT_TRUE(life.wait_for("!document.getElementById('connectingView').classList.contains('hidden')"));
    EXPECT_EQ(home.stored_address(), c.stored);
    EXPECT_TRUE(connecting_card_shown(life));
    const std::string base = std::string("http://") + c.stored + ":8000";
    EXPECT_EQ(life.eval("return baseUrl;"), base);
    EXPECT_EQ(life.eval("return document.getElementById('serverIp').value;"), c.typed);
    ASSERT_TRUE(life.wait_for("window.__workspaceBase !== undefined"));
    EXPECT_EQ(life.eval("return window.__workspaceBase;"), base);
    EXPECT_GE(life.eval("return window.__workspaceAt - window.__pressedAt;").get<double>(), 599.0);
  }
}

// Types as a user would, with the keyboard.
void type_keys(Life& life, const std::string& text) {
  life.launcher().xdotool({"windowfocus", "--sync", "{window}", "type", "--delay", "15", text});
}

TEST(PageAddress, FirstStartAsksOnceAndEveryLaterStartConnectsAtOnce) {
  TestHome home;
  Server server("127.0.0.9");
  {
    Life life(home);
    life.real_click("#serverIp");
    type_keys(life, " 127.0.0.9:1234/abc ");
    ASSERT_TRUE(life.wait_for("document.getElementById('serverIp').value === ' 127.0.0.9:1234/abc '"));
    life.settle_shell_calls();
    EXPECT_FALSE(home.stored_address());
    EXPECT_TRUE(setup_card_shown(life));

    // Notes when the connecting card and the workspace appear.
    life.eval(R"JS(
      window.__shownAt = {};
      const note = (id, shown) => new MutationObserver(() => {
        if (shown() && !(id in window.__shownAt)) window.__shownAt[id] = performance.now();
      }).observe(document.getElementById(id), { attributes: true });
      note('connectingView', () => !document.getElementById('connectingView').classList.contains('hidden'));
      note('appView', () => document.getElementById('appView').classList.contains('active'));
    )JS");
    life.real_click("#uiBtn");
    ASSERT_TRUE(life.wait_workspace());
    EXPECT_EQ(home.stored_address(), "127.0.0.9");
    const double pause = life.eval("return window.__shownAt.appView - window.__shownAt.connectingView;").get<double>();
    EXPECT_GE(pause, 599.0);
    EXPECT_LT(pause, 3000.0);
    ASSERT_TRUE(server.http.wait_for_request("/"));
    EXPECT_EQ(life.tab_ids(), std::vector<std::string>{"tab-1"});
    EXPECT_EQ(life.frame_sources(), std::vector<std::string>{server.base()});
    // The start screen is gone; the connecting card stays inside it.
    EXPECT_EQ(life.eval(R"JS(
      const hidden = (id) => document.getElementById(id).classList.contains('hidden');
      return [hidden('authWrapper'), hidden('setupView'), hidden('connectingView'),
              getComputedStyle(document.getElementById('appView')).display];
    )JS"),
              Json::parse(R"([true, true, false, "flex"])"));
  }

  // The next start finds the address and goes straight to the server.
  Life life(home);
  ASSERT_TRUE(life.wait_workspace());
  EXPECT_EQ(life.eval("return [baseUrl, document.getElementById('serverIp').value];"),
            Json::array({server.base(), ""}));
  ASSERT_TRUE(life.wait_ready("tab-1"));
  EXPECT_EQ(server.http.count_requests("/"), 2u);
  EXPECT_EQ(life.labels(), std::vector<std::string>{"System Morv"});
}

// The first document of a view gets the address that the shell read before
// it started; a later one (a reload, or the page back after a crash) must
// ask again, or an address saved meanwhile would be taken back.
TEST(PageAddress, APageLifeAfterTheFirstSaveConnectsAtOnce) {
  TestHome home;
  Server server("127.0.0.9");
  Life life(home);
  type_and_press(life, "127.0.0.9");
  ASSERT_TRUE(life.wait_workspace());
  life.reload();
  ASSERT_TRUE(life.wait_workspace());
  EXPECT_EQ(life.eval("return baseUrl;"), server.base());

  // And the other way: an address gone meanwhile shows the setup card.
  ASSERT_EQ(g_remove(home.address_file().c_str()), 0);
  life.reload();
  // A connect would have begun as the page's read of the address was
  // answered: the connecting card and the base address show it at once.
  life.settle_shell_calls();
  EXPECT_TRUE(setup_card_shown(life));
}

TEST(PageAddress, StoredAddressIsTrimmedAndBlankOneKeepsTheSetupCard) {
  struct Case {
    const char* stored;
    const char* base;  // empty: the setup card stays
  };
  const Case cases[] = {
      {"127.0.0.9", "http://127.0.0.9:8000"},
      {"  127.0.0.9 \n", "http://127.0.0.9:8000"},
      {"\r\n127.0.0.9\t\r\n", "http://127.0.0.9:8000"},
      // The stored text is trimmed and nothing else.
      {" LOCALHOST\n", "http://LOCALHOST:8000"},
      {"", ""},
      {" \n\t ", ""},
  };
  TestHome home;
  Server server("127.0.0.9");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("stored \"") + c.stored + "\"");
    home.store_address(c.stored);
    Life life(home);
    if (*c.base) {
      ASSERT_TRUE(life.wait_workspace());
      EXPECT_EQ(life.eval("return baseUrl;"), c.base);
      EXPECT_EQ(life.frame_sources(), std::vector<std::string>{c.base});
    } else {
      // A connect would have begun as the read was answered, and shown at once.
      life.settle_shell_calls();
      EXPECT_TRUE(setup_card_shown(life));
      EXPECT_EQ(life.eval("return document.getElementById('iframeContainer').childElementCount;"), 0);
    }
    EXPECT_EQ(home.stored_address(), c.stored) << "the page rewrote the stored address";
  }
}

TEST(PageAddress, FailedSaveShowsTheShellsErrorAndCanBeRetried) {
  TestHome home;
  // A file where the application's configuration folder belongs.
  const std::string folder = home.config_home() + "/com.root.morv-app";
  ASSERT_EQ(g_mkdir_with_parents(home.config_home().c_str(), 0700), 0);
  ASSERT_TRUE(g_file_set_contents(folder.c_str(), "", 0, nullptr));

  Life life(home, {"pl-PL"});
  life.stub_workspace();
  type_and_press(life, " 127.0.0.9 ");
  ASSERT_TRUE(life.wait_for("!document.getElementById('customAlertOverlay').classList.contains('hidden')"));
  const std::string error = shell_error(life, "save_server_ip", "{ ip: '127.0.0.9' }");
  EXPECT_EQ(error, "Not a directory (os error 20)");
  EXPECT_EQ(life.alert(), "Error: " + error);
  EXPECT_EQ(life.eval("return document.getElementById('serverIp').value;"), " 127.0.0.9 ");
  EXPECT_TRUE(setup_card_shown(life));

  // Pressing the button again retries.
  life.eval("closeCustomAlert();");
  ASSERT_EQ(g_remove(folder.c_str()), 0);
  life.eval("document.getElementById('uiBtn').click();");
  ASSERT_TRUE(life.wait_for("window.__workspaceBase !== undefined"));
  EXPECT_EQ(life.eval("return window.__workspaceBase;"), "http://127.0.0.9:8000");
  EXPECT_EQ(home.stored_address(), "127.0.0.9");
  EXPECT_EQ(life.alert(), nullptr);
}

TEST(PageAddress, FailedReadIsLoggedAndTheSetupCardStaysUsable) {
  TestHome home;
  // A folder where the address file belongs cannot be read.
  ASSERT_EQ(g_mkdir_with_parents(home.address_file().c_str(), 0700), 0);
  Life life(home);
  life.stub_workspace();
  const std::string error = shell_error(life, "get_server_ip", "{}");
  EXPECT_EQ(error, "Is a directory (os error 21)");
  EXPECT_EQ(life.launcher().console_errors(), std::vector<std::string>{"Błąd odczytu " + error});
  EXPECT_TRUE(setup_card_shown(life));
  EXPECT_EQ(life.alert(), nullptr);

  ASSERT_EQ(g_rmdir(home.address_file().c_str()), 0);
  type_and_press(life, "127.0.0.9");
  ASSERT_TRUE(life.wait_for("window.__workspaceBase !== undefined"));
  EXPECT_EQ(home.stored_address(), "127.0.0.9");
}

TEST(PageAddress, ASecondConnectCannotStart) {
  TestHome home;
  Server server("127.0.0.9");
  Life life(home);
  life.eval("document.getElementById('serverIp').value = '127.0.0.9';");
  // A quick real double click, then more presses while the connect runs.
  const auto [x, y] = life.centre("#uiBtn");
  life.launcher().xdotool({"windowfocus", "--sync", "{window}", "mousemove", "--window", "{window}", std::to_string(x),
                           std::to_string(y), "click", "--repeat", "2", "--delay", "40", "1"});
  ASSERT_TRUE(life.wait_for("!document.getElementById('connectingView').classList.contains('hidden')"));
  type_and_press(life, "127.0.0.10");
  ASSERT_TRUE(life.wait_workspace());
  type_and_press(life, "127.0.0.11");
  // Longer than the connecting pause, so that a second workspace would open.
  // No marker: the page's own pause comes between a connect and its workspace.
  life.eval("await new Promise((r) => setTimeout(r, 900));");
  life.settle_shell_calls();
  EXPECT_EQ(home.stored_address(), "127.0.0.9");
  EXPECT_EQ(life.tab_ids(), std::vector<std::string>{"tab-1"});
  EXPECT_EQ(life.eval("return [tabCounter, baseUrl];"), Json::array({1, server.base()}));
  EXPECT_EQ(life.alert(), nullptr);
}

}  // namespace
}  // namespace morv::e2e::page

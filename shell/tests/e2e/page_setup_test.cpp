// The launcher page at load: its structure and look, the setup card in the
// user's language, the alert overlay and the blocked context menu.

#include "page_fixture.h"

namespace morv::e2e::page {
namespace {

// The setup card's strings in one language. The example is kept in two pieces because its address
// and domain are read from the page, not fixed here.
struct Texts {
  const char* title;
  const char* desc;
  const char* example_start;  // the example up to the sample address
  const char* example_or;     // between the sample address and the sample domain
  const char* btn;
  const char* conn;
  const char* loading;
};

// With a sample address A and a sample domain D, the Polish example has to read "(np. A lub D)".
constexpr Texts kPolish{"Adres Serwera",   "Wprowadź adres serwera",   "(np. ", " lub ", "Zapisz i Połącz",
                        "Uruchamianie...", "Uruchamianie aplikacji..."};
constexpr Texts kEnglish{"Server Address", "Enter server address",   "(e.g., ", " or ", "Save and Connect",
                         "Starting...",    "Starting application..."};

// Each tag gets its own Life on one shared home. No address is stored in that home, so every start
// shows the setup card.
TEST(PageSetup, SetupCardSpeaksTheUsersLanguage) {
  struct Case {
    const char* tag;
    const char* root_lang;
    // A reference is enough here: both text sets are namespace constants and outlive the table.
    const Texts& texts;
  };
  // The root language is the part of the tag before the first hyphen with its case kept, so
  // "zh-Hant-TW" gives "zh". Only a lower-case "pl" selects Polish: "PL-PL" keeps "PL" as the root
  // and falls back to English, and so does "de-DE", whose root stays "de".
  const Case cases[] = {
      {"pl-PL", "pl", kPolish},  {"pl", "pl", kPolish},     {"en-GB", "en", kEnglish},
      {"de-DE", "de", kEnglish}, {"PL-PL", "PL", kEnglish}, {"zh-Hant-TW", "zh", kEnglish},
  };
  TestHome home;
  // Declared outside the loop so that the address found for the first tag can be compared with
  // that of every later one.
  std::string placeholder_seen;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    Life life(home, {c.tag});
    // Stops the test if the tag did not take effect, since the comparisons below would then judge
    // the wrong language.
    ASSERT_EQ(life.eval("return navigator.language;"), c.tag);
    // One script collects everything in a single object. It reads textContent, which also works
    // for hidden elements, so the connecting view's strings can be checked while the setup view is
    // shown.
    const Json page = life.eval(R"JS(
      const text = (id) => document.getElementById(id).textContent;
      return { root: document.documentElement.lang, docTitle: document.title,
               title: text('uiTitle'), desc: text('uiDescText'), example: text('uiExample'),
               btn: text('uiBtn'), conn: text('uiConnTitle'), loading: text('connectingText'),
               placeholder: document.getElementById('serverIp').placeholder,
               value: document.getElementById('serverIp').value };
    )JS");
    EXPECT_EQ(page["root"], c.root_lang);
    // The document title is the same Polish text for every tag; it does not follow the user's
    // language.
    EXPECT_EQ(page["docTitle"], "Konfiguracja Aplikacji");
    EXPECT_EQ(page["title"], c.texts.title);
    EXPECT_EQ(page["desc"], c.texts.desc);
    EXPECT_EQ(page["btn"], c.texts.btn);
    EXPECT_EQ(page["conn"], c.texts.conn);
    EXPECT_EQ(page["loading"], c.texts.loading);
    // The sample address is only a placeholder: the field itself starts empty.
    EXPECT_EQ(page["value"], "");

    // The example names the placeholder's sample address, then a sample domain.
    const std::string placeholder = page["placeholder"];
    const std::string example = page["example"];
    EXPECT_NE(placeholder, "...");
    EXPECT_TRUE(g_hostname_is_ip_address(placeholder.c_str())) << placeholder;
    const std::string head = c.texts.example_start + placeholder + c.texts.example_or;
    // This must stop the test, because the substr below relies on it. The head ends in a space, so
    // a closing bracket at the end of the example lies beyond the head, and the length computed
    // next cannot drop below zero.
    ASSERT_TRUE(example.starts_with(head) && example.ends_with(")")) << example;
    const std::string domain = example.substr(head.size(), example.size() - head.size() - 1);
    EXPECT_NE(domain.find('.'), std::string::npos) << example;
    // The first pass stores the address and then compares it with itself; the comparison says
    // something from the second tag on.
    if (placeholder_seen.empty()) placeholder_seen = placeholder;
    EXPECT_EQ(placeholder, placeholder_seen) << "the sample address differs between languages";

    // The setup view, and nothing else of the three.
    EXPECT_EQ(life.eval(R"JS(
      const shown = (id) => getComputedStyle(document.getElementById(id)).display;
      return [shown('authWrapper'), shown('setupView'), shown('connectingView'), shown('appView'),
              shown('customAlertOverlay')];
    )JS"),
              Json::array({"flex", "block", "none", "none", "none"}));
  }
}

// One language is enough here, as the test above requires the same sample address for all of its
// tags.
TEST(PageSetup, SamplesAreAPrivateAddressAndDomains) {
  TestHome home;
  Life polish(home, {"pl-PL"});
  const std::string address = polish.eval("return document.getElementById('serverIp').placeholder;");
  // Parsing gives null for text that is no address, hence the assertion before the family and
  // range are asked for.
  GObjectPtr<GInetAddress> inet(g_inet_address_new_from_string(address.c_str()));
  ASSERT_TRUE(inet) << address;
  // The host name check in the test above accepts IPv6 as well; this one narrows the sample to
  // IPv4.
  EXPECT_EQ(g_inet_address_get_family(inet.get()), G_SOCKET_FAMILY_IPV4);
  EXPECT_TRUE(g_inet_address_get_is_site_local(inet.get())) << address << " is not a private address";
}

TEST(PageSetup, DocumentHasTheStructureOtherCodeRelies) {
  TestHome home;
  Life life(home);
  // Every element of the body with its depth, tag, id and classes at load.
  const Json tree = life.eval(R"JS(
    const rows = [];
    const walk = (element, depth) => {
      for (const child of element.children) {
        if (child.tagName === 'SCRIPT') continue;
        rows.push([depth, child.tagName.toLowerCase(), child.id, child.className]);
        walk(child, depth + 1);
      }
    };
    walk(document.body, 1);
    return rows;
  )JS");
  // Rows are in document order, each parent before its children: a depth 4 row belongs to the
  // nearest depth 3 row above it. Class names are compared as one string, so their order counts
  // too.
  const Json expected = Json::parse(R"([
    [1, "div", "authWrapper", "auth-wrapper"],
    [2, "div", "setupView", "card"],
    [3, "h2", "", ""],
    [4, "span", "uiTitle", "loading-placeholder"],
    [3, "p", "uiDesc", ""],
    [4, "span", "uiDescText", ""],
    [4, "br", "", ""],
    [4, "small", "uiExample", ""],
    [3, "input", "serverIp", ""],
    [3, "button", "uiBtn", "btn-primary"],
    [2, "div", "connectingView", "card hidden"],
    [3, "h2", "uiConnTitle", ""],
    [3, "p", "connectingText", ""],
    [1, "div", "appView", ""],
    [2, "div", "", "tab-bar"],
    [3, "div", "tabList", "tab-list"],
    [3, "button", "", "new-tab-btn"],
    [2, "div", "iframeContainer", "iframe-container"],
    [1, "div", "customAlertOverlay", "modal-overlay hidden"],
    [2, "div", "", "card"],
    [3, "h3", "", ""],
    [3, "p", "customAlertText", ""],
    [3, "button", "", "btn-primary"]
  ])");
  // An exact match: an element added, removed, moved or given another class fails here, and this
  // list has to change with the page.
  EXPECT_EQ(tree, expected);

  // One inline style sheet and one inline script, the body's last element;
  // nothing of the page's own is loaded from elsewhere.
  EXPECT_EQ(life.eval(R"JS(
    return [document.querySelectorAll('style').length, document.querySelectorAll('script').length,
            document.body.lastElementChild.tagName, document.querySelector('script').hasAttribute('src'),
            document.querySelectorAll('link, img').length, document.querySelector('style').parentElement.tagName,
            document.querySelector('meta[name=viewport]').content, document.characterSet,
            document.getElementById('serverIp').type];
  )JS"),
            Json::parse(R"([1, 1, "SCRIPT", false, 0, "HEAD", "width=device-width, initial-scale=1.0", "UTF-8",
                            "text"])"));

  // The fixed texts.
  EXPECT_EQ(life.eval(R"JS(
    const plus = document.querySelector('.new-tab-btn');
    const alertCard = document.querySelector('#customAlertOverlay .card');
    return [plus.textContent, plus.title, alertCard.querySelector('h3').textContent,
            alertCard.querySelector('button').textContent, document.getElementById('customAlertText').textContent];
  )JS"),
            Json::array({"+", "Nowa zakładka", "System Morv", "OK", ""}));
}

TEST(PageSetup, LookOfTheStartScreenAndTheAlert) {
  TestHome home;
  Life life(home);
  // The alert must be open before the styles are read, because a hidden overlay computes to
  // display "none" instead of "flex".
  life.eval("showCustomAlert('x');");
  // Computed values of the rules that shape the screen.
  const Json look = life.eval(R"JS(
    const style = (element) => getComputedStyle(element);
    const body = style(document.body);
    const card = style(document.getElementById('setupView'));
    const alertCard = style(document.querySelector('#customAlertOverlay .card'));
    const heading = style(document.querySelector('#customAlertOverlay h3'));
    const message = style(document.getElementById('customAlertText'));
    const overlay = style(document.getElementById('customAlertOverlay'));
    const button = style(document.getElementById('uiBtn'));
    return {
      body: [body.backgroundColor, body.display, body.overflow, body.marginTop],
      card: [card.backgroundColor, card.maxWidth, card.paddingTop, card.textAlign],
      alertCard: [alertCard.maxWidth, alertCard.paddingTop],
      heading: [heading.marginTop, heading.color, heading.fontSize],
      message: [message.marginTop, message.marginBottom, message.color],
      overlay: [overlay.display, overlay.position, overlay.zIndex, overlay.backgroundColor],
      button: [button.backgroundColor, button.color, button.fontWeight],
    };
  )JS");
  // Computed styles give colours as rgb() and lengths in pixels, whatever notation the style sheet
  // uses.
  EXPECT_EQ(look["body"], Json::parse(R"J(["rgb(30, 41, 59)", "block", "hidden", "0px"])J"));
  EXPECT_EQ(look["card"], Json::parse(R"J(["rgb(255, 255, 255)", "400px", "40px", "center"])J"));
  EXPECT_EQ(look["alertCard"], Json::parse(R"J(["350px", "32px"])J"));
  EXPECT_EQ(look["heading"], Json::parse(R"J(["0px", "rgb(15, 23, 42)", "20px"])J"));
  EXPECT_EQ(look["message"], Json::parse(R"J(["16px", "24px", "rgb(71, 85, 105)"])J"));
  EXPECT_EQ(look["overlay"], Json::parse(R"J(["flex", "fixed", "9999", "rgba(15, 23, 42, 0.75)"])J"));
  EXPECT_EQ(look["button"], Json::parse(R"J(["rgb(13, 148, 136)", "rgb(255, 255, 255)", "600"])J"));

  // The setup card sits in the middle of the window.
  const Json centre = life.eval(R"JS(
    const r = document.getElementById('setupView').getBoundingClientRect();
    return [Math.round(r.left + r.width / 2 - innerWidth / 2), Math.round(r.top + r.height / 2 - innerHeight / 2)];
  )JS");
  // One pixel of tolerance, as halving an odd difference between card and window leaves half a
  // pixel, which rounds to 1.
  EXPECT_LE(std::abs(centre[0].get<int>()), 1);
  EXPECT_LE(std::abs(centre[1].get<int>()), 1);
}

TEST(PageSetup, AlertShowsPlainTextAndAClickBesideItsButtonLeavesItOpen) {
  TestHome home;
  Life life(home);
  // If this were parsed as HTML, the broken image would run its handler and set window.__ran,
  // which the end of the test looks for.
  const std::string markup = "<b>bold</b> & <img src=x onerror=\"window.__ran = 1\"> \"quoted\"";
  life.eval("showCustomAlert(" + js(markup) + ");");
  EXPECT_EQ(life.alert(), markup);
  // No child elements means that the tags stayed text.
  EXPECT_EQ(life.eval("return document.getElementById('customAlertText').childElementCount;"), 0);

  // A second message replaces the first; one press of OK is enough.
  life.eval("showCustomAlert('second');");
  EXPECT_EQ(life.alert(), "second");

  // The overlay takes every click meant for what lies behind it, and a
  // click beside its button does not close it (its keys: page_focus_test).
  EXPECT_EQ(life.eval(R"JS(
    const r = document.getElementById('uiBtn').getBoundingClientRect();
    return document.elementFromPoint(r.left + 5, r.top + 5).closest('#customAlertOverlay') !== null;
  )JS"),
            true);
  // A point near the window's corner, far from the centred card and its button.
  life.launcher().click(5, 5);
  EXPECT_EQ(life.alert(), "second");

  life.real_click("#customAlertOverlay button");
  // The page handles a real click some time after the call returns, so the result is waited for.
  EXPECT_TRUE(life.wait_for("document.getElementById('customAlertOverlay').classList.contains('hidden')"));
  EXPECT_EQ(life.eval("return getComputedStyle(document.getElementById('customAlertOverlay')).display;"), "none");
  // Read last, so that an image handler firing late has had the whole test to leave its mark.
  EXPECT_EQ(life.eval("return typeof window.__ran;"), "undefined");
}

// The field is ready for keys when the card shows, and Enter in it goes
// through the button's checks; Enter on the alert only closes the alert.
TEST(PageSetup, FieldHasTheFocusAndEnterDoesWhatTheButtonDoes) {
  TestHome home;
  Server server("127.0.0.9");
  Life life(home);
  EXPECT_EQ(life.eval("return document.activeElement.id;"), "serverIp");
  const auto type = [&](const std::string& text) {
    life.launcher().xdotool({"windowfocus", "--sync", "{window}", "type", "--delay", "15", text});
  };
  const auto field = [&] { return life.eval("return document.getElementById('serverIp').value;"); };
  const auto alert_closed = "document.getElementById('customAlertOverlay').classList.contains('hidden')";

  life.launcher().keys({"Return"});
  ASSERT_TRUE(life.wait_for("!" + std::string(alert_closed)));
  EXPECT_EQ(life.alert(), "Please enter the server address.");
  life.launcher().keys({"Return"});
  ASSERT_TRUE(life.wait_for(alert_closed));
  // The Enter that closed the alert saved nothing and showed no new alert:
  // the key after it reaches the field, and any shell call it made has
  // been answered.
  life.launcher().keys({"x"});
  EXPECT_TRUE(life.wait_for("document.getElementById('serverIp').value === 'x' || !" + std::string(alert_closed)));
  life.settle_shell_calls();
  EXPECT_EQ(life.alert(), nullptr);
  EXPECT_EQ(life.eval("return document.activeElement.id;"), "serverIp");
  life.launcher().keys({"BackSpace"});
  ASSERT_TRUE(life.wait_for("document.getElementById('serverIp').value === ''"));

  type("HTTP://127.0.0.9");
  life.launcher().keys({"KP_Enter"});
  ASSERT_TRUE(life.wait_for("!" + std::string(alert_closed)));
  EXPECT_EQ(life.alert(), "Please enter the IP or domain only.");
  EXPECT_EQ(field(), "HTTP://127.0.0.9");
  life.launcher().keys({"Escape"});
  ASSERT_TRUE(life.wait_for(alert_closed));
  EXPECT_FALSE(home.stored_address());

  life.launcher().keys({"ctrl+a"});
  type(" 127.0.0.9:1234/abc ");
  life.launcher().keys({"Return"});
  ASSERT_TRUE(life.wait_workspace());
  EXPECT_EQ(home.stored_address(), "127.0.0.9");
  EXPECT_EQ(life.frame_sources(), std::vector<std::string>{server.base()});
  EXPECT_EQ(field(), " 127.0.0.9:1234/abc ");
}

TEST(PageSetup, ContextMenuIsBlockedOnTheLauncherDocumentOnly) {
  TestHome home;
  Server server;
  {
    // The setup card and the alert over it.
    Life life(home);
    MenuCounter menus(life.launcher().web_view());
    life.real_right_click("#serverIp");
    life.real_right_click("#uiBtn");
    life.real_right_click("#uiTitle");
    life.launcher().keys({"Menu"});
    life.eval("showCustomAlert('x');");
    life.real_right_click("#customAlertText");
    life.real_right_click("#customAlertOverlay button");
    EXPECT_EQ(life.eval("const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });"
                        "document.body.dispatchEvent(event); return event.defaultPrevented;"),
              true);
    // A left press after them, on the alert's text: once the page has seen
    // it, the engine has handled the clicks above and asked for any menu.
    life.eval("addEventListener('mousedown', (e) => { if (e.button === 0) window.__pressed = true; }, true);");
    life.real_click("#customAlertText");
    ASSERT_TRUE(life.wait_for("window.__pressed === true"));
    EXPECT_EQ(menus.count(), 0);
  }
  home.store_address(server.http.address());
  Life life(home);
  ASSERT_TRUE(life.wait_workspace());
  ASSERT_TRUE(life.wait_ready("tab-1"));
  MenuCounter menus(life.launcher().web_view());
  life.real_right_click("#btn-tab-1");
  life.real_right_click(".new-tab-btn");
  // A framed page keeps its own menu; its menu comes after the clicks above.
  life.real_right_click("#iframe-tab-1");
  ASSERT_TRUE(run_until([&] { return menus.count() > 0; })) << "the framed page showed no menu";
  EXPECT_EQ(menus.count(), 1);
}

}  // namespace
}  // namespace morv::e2e::page

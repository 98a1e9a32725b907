// What the window does for a framed page on its own: links that ask for a
// new window, shortcuts, reloads after a crash, and download file names.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "crash_backoff.h"
#include "download_name.h"
#include "find_texts.h"
#include "link_policy.h"
#include "shortcuts.h"

namespace morv {
namespace {

// A link belongs to the server only when scheme, host and port all match the base. Another port,
// https or a missing port makes it a foreign site, while the letter case of the scheme makes no
// difference.
TEST(LinkPolicy, ServerPagesBecomeTabsOtherSitesGoToTheBrowser) {
  const char* base = "http://192.168.1.20:8000";
  struct Case {
    const char* url;
    LinkAction action;
  };
  const Case cases[] = {
      {"http://192.168.1.20:8000/reports?id=3", LinkAction::kOpenTab},
      {"HTTP://192.168.1.20:8000/", LinkAction::kOpenTab},
      {"http://192.168.1.20:8001/", LinkAction::kOpenInBrowser},
      {"https://192.168.1.20:8000/", LinkAction::kOpenInBrowser},
      {"http://192.168.1.20/", LinkAction::kOpenInBrowser},
      {"https://docs.example.org/help", LinkAction::kOpenInBrowser},
      {"mailto:office@example.org", LinkAction::kOpenWithSystem},
      {"TEL:+48123456789", LinkAction::kOpenWithSystem},
      {"javascript:alert(1)", LinkAction::kRefuse},
      {"data:text/html,<p>x</p>", LinkAction::kRefuse},
      {"file:///etc/passwd", LinkAction::kRefuse},
      {"morv://localhost/index.html", LinkAction::kRefuse},
      {"about:blank", LinkAction::kRefuse},
      {"", LinkAction::kRefuse},
      {"http://", LinkAction::kRefuse},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_link(c.url, base), c.action) << c.url;
  // Before the workspace has a server, no link is the server's.
  EXPECT_EQ(classify_link("http://192.168.1.20:8000/", ""), LinkAction::kOpenInBrowser);
  // An origin is normalised before it is compared: the host is lower-cased, port 80 is dropped as
  // the default for http, and the path is left off.
  EXPECT_EQ(web_origin("http://Serwer.Firma.LAN:80/x"), "http://serwer.firma.lan");
}

TEST(Shortcuts, MapKeysToWorkspaceActions) {
  struct Case {
    KeyPress key;
    const char* action;  // nullptr: not a shortcut
    int tab;
  };
  const Case cases[] = {
      {{'t', true}, "new", 0},
      {{'T', true}, "new", 0},
      {{'w', true}, "close", 0},
      {{0xff09, true}, "next", 0},
      {{0xfe20, true, true}, "previous", 0},
      {{0xff56, true}, "next", 0},
      {{0xff55, true}, "previous", 0},
      {{'1', true}, "select", 1},
      {{'8', true}, "select", 8},
      {{'9', true}, "last", 0},
      {{0xffc2}, "reload", 0},
      {{'r', true}, "reload", 0},
      {{'+', true, true}, "zoom-in", 0},
      {{'=', true}, "zoom-in", 0},
      {{0xffab, true}, "zoom-in", 0},
      {{'-', true}, "zoom-out", 0},
      {{'0', true}, "zoom-reset", 0},
      {{0xff51, false, false, true}, "back", 0},
      {{0xff53, false, false, true}, "forward", 0},
      {{'f', true}, "find", 0},
      {{'F', true}, "find", 0},
      {{0xffc0}, "find-next", 0},
      {{0xffc0, false, true}, "find-previous", 0},
      {{'p', true}, "print", 0},
      {{'P', true}, "print", 0},
      {{0xffc8}, "fullscreen", 0},
      {{0xffc8, true}, nullptr, 0},
      {{0xffc8, false, true}, nullptr, 0},
      {{'p', true, true}, nullptr, 0},
      {{'f', true, true}, nullptr, 0},
      {{0xffc0, true}, nullptr, 0},
      {{0xffc0, false, false, true}, nullptr, 0},
      {{'t'}, nullptr, 0},
      {{'t', true, true}, nullptr, 0},
      {{'t', true, false, true}, nullptr, 0},
      {{0xff51}, nullptr, 0},
      {{0xffc2, true}, nullptr, 0},
      {{'c', true}, nullptr, 0},
  };
  for (const auto& c : cases) {
    const auto shortcut = match_shortcut(c.key);
    if (!c.action) {
      EXPECT_FALSE(shortcut) << c.key.keyval;
      continue;
    }
    ASSERT_TRUE(shortcut) << c.key.keyval;
    if (std::string(c.action) == "last") {
      EXPECT_EQ(shortcut->action, "select");
      EXPECT_EQ(shortcut->tab, 0);
    } else {
      EXPECT_EQ(shortcut->action, c.action) << c.key.keyval;
      EXPECT_EQ(shortcut->tab, c.tab) << c.key.keyval;
    }
  }
}

TEST(Shortcuts, OnlyTheKeysThatStayInTheWorkspaceGoBeforeThePage) {
  for (const char* action :
       {"reload", "zoom-in", "zoom-out", "zoom-reset", "find", "find-next", "find-previous", "print"}) {
    EXPECT_TRUE(page_goes_first(Shortcut{action})) << action;
  }
  for (const char* action : {"new", "close", "next", "previous", "select", "fullscreen", "back", "forward"}) {
    EXPECT_FALSE(page_goes_first(Shortcut{action})) << action;
  }
}

TEST(FindBar, KeysOfTheTextFieldAndTheMatchCount) {
  struct Case {
    KeyPress key;
    const char* action;  // nullptr: the field's own key
  };
  const Case cases[] = {
      {{0xff0d}, "find-next"},
      {{0xff8d}, "find-next"},
      {{0xff0d, false, true}, "find-previous"},
      {{0xff1b}, "find-close"},
      {{0xff0d, true}, nullptr},
      {{0xff1b, false, true}, nullptr},
      {{'a'}, nullptr},
      {{0xff0d, false, false, true}, nullptr},
  };
  for (const auto& c : cases) {
    const auto action = match_find_key(c.key);
    // An absent action is compared as "none", so one check covers both kinds of row.
    EXPECT_EQ(action.value_or("none"), c.action ? c.action : "none") << c.key.keyval;
  }

  const ShellTexts& en = shell_texts("en");
  MatchPosition position;
  EXPECT_EQ(match_count_text(en, position), "No matches");
  // Stepping with no matches must leave the position as it is, as there is nothing to wrap around
  // to.
  position.next();
  position.previous();
  EXPECT_EQ(match_count_text(en, position), "No matches");
  position.reset(3);
  EXPECT_EQ(match_count_text(en, position), "1 of 3");
  // Steps wrap at both ends: back from 1 gives 3, then two steps forward go through 1 to 2.
  position.previous();
  EXPECT_EQ(match_count_text(en, position), "3 of 3");
  position.next();
  position.next();
  EXPECT_EQ(match_count_text(shell_texts("pl"), position), "2 z 3");
  EXPECT_EQ(shell_texts("pl").no_matches, "Brak wyników");
  EXPECT_EQ(shell_texts("de").no_matches, "No matches");
}

TEST(CrashBackoff, ReloadsAtOnceThenBacksOffWhileCrashesRepeat) {
  using namespace std::chrono_literals;
  // Each next_delay call counts as a crash at the given time, so the calls must stay in this
  // order. Every "t +=" sets the gap since the previous crash.
  CrashBackoff backoff;
  auto t = CrashBackoff::Clock::time_point{} + 1h;
  EXPECT_EQ(backoff.next_delay(t), 0ms);
  EXPECT_EQ(backoff.next_delay(t += 2s), 1000ms);
  EXPECT_EQ(backoff.next_delay(t += 2s), 2000ms);
  EXPECT_EQ(backoff.next_delay(t += 3s), 4000ms);
  // The delay has doubled from 1000 to 4000 ms so far. Ten more doublings would pass 4,000,000 ms,
  // so the following call must meet the cap.
  for (int i = 0; i < 10; ++i) backoff.next_delay(t += 1s);
  EXPECT_EQ(backoff.next_delay(t += 1s), CrashBackoff::kLongest);
  // A quiet minute forgets the old crashes.
  EXPECT_EQ(backoff.next_delay(t += 61s), 0ms);
}

TEST(DownloadName, KeepsOnlyASafeLastPartOfTheSuggestion) {
  struct Case {
    const char* suggested;
    const char* name;
  };
  // The last part after a slash or backslash is kept, then leading dots and control characters are
  // dropped: "../../.bashrc" becomes ".bashrc" and then "bashrc". When nothing remains, as with
  // "...", the name is "download".
  const Case cases[] = {
      {"raport.pdf", "raport.pdf"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"dir\\faktura 1.xlsx", "faktura 1.xlsx"},
      {"a\nb\tc.txt", "abc.txt"},
      {"...", "download"},
      {"", "download"},
      {"zażółć.txt", "zażółć.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.suggested), c.name) << c.suggested;
}

TEST(DownloadName, TakesTheFirstFreeNameInTheSameStepAsCreatingIt) {
  // A folder whose create behaves as an exclusive open: a name once taken
  // stays taken, so a second download of the same name gets the next number.
  std::set<std::string> taken{"/d/raport.pdf", "/d/raport (1).pdf", "/d/archive.tar.gz", "/d/notes"};
  // Returns 0 for success or an errno value, as create_unique_file expects; insert reports whether
  // the name was new.
  auto create = [&](const std::string& path) { return taken.insert(path).second ? 0 : EEXIST; };
  struct Case {
    const char* folder;
    const char* name;
    const char* path;
  };
  // Rows depend on the ones before them, because a created name stays in the set: "new.pdf" is
  // free once, then becomes (1) and (2). The number goes before the whole ".tar.gz", and a folder
  // ending in a slash does not get a second one.
  const Case cases[] = {
      {"/d", "new.pdf", "/d/new.pdf"},
      {"/d", "new.pdf", "/d/new (1).pdf"},
      {"/d", "new.pdf", "/d/new (2).pdf"},
      {"/d/", "raport.pdf", "/d/raport (2).pdf"},
      {"/d", "archive.tar.gz", "/d/archive (1).tar.gz"},
      {"/d", "notes", "/d/notes (1)"},
      {"/d", "notes", "/d/notes (2)"},
  };
  for (const auto& c : cases) {
    const auto path = create_unique_file(c.folder, c.name, create);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path.value(), c.path) << c.name;
  }

  // Any other failure ends the search with the reason, and takes nothing.
  int calls = 0;
  const auto refused = create_unique_file("/ro", "a.txt", [&](const std::string&) {
    ++calls;
    return EACCES;
  });
  ASSERT_FALSE(refused);
  // The system's wording can vary with platform and locale, so it is fetched at run time.
  EXPECT_EQ(refused.error(), "cannot create /ro/a.txt: " + std::string(std::strerror(EACCES)));
  // Only a name already taken is worth another try; a second call here would mean the search went
  // on after a refusal.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace morv

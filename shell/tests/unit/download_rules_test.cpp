// Where downloads go and the names they get: the download folder from the
// user's settings, names shortened to what the file system takes, and names
// cut for the launcher's message. Which files are never opened by a click,
// and which downloads a page may start without one.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

#include <gio/gio.h>

#include "download_name.h"
#include "download_rules.h"
#include "utf8.h"

namespace morv {
namespace {

// `times` counts repeats of the part, not bytes: 148 times "ż" is 296 bytes, because the letter
// takes two in UTF-8. Zero or less gives an empty string.
std::string repeat(std::string_view part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

// Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
std::string basename_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST(DownloadName, ShortensNamesToWhatTheFileSystemTakesKeepingExtensionAndNumber) {
  const std::string long_ascii = repeat("r", 296) + ".pdf";   // 300 bytes
  const std::string long_polish = repeat("ż", 148) + ".pdf";  // 300 bytes, two per letter
  struct Case {
    std::string name;
    // 0 asks for the plain name; a higher number is put in brackets before the extension.
    long n;
    // The limit counts bytes, not letters, and covers the number and the extension too.
    std::size_t max;
    std::string expected;
  };
  // The extension and number are set aside first and the stem gets what is left. For n = 12, "
  // (12)" and ".pdf" take 9 bytes, so 246 of 255 remain for the letters. With "ż" and no number,
  // 251 bytes remain, which hold 125 whole letters, and the name ends up at 254 bytes. ".tar.gz"
  // is kept as one extension of 7 bytes, which leaves 255 - 7 - 4 = 244.
  const Case cases[] = {
      {"report.pdf", 0, 255, "report.pdf"},
      {"report.pdf", 2, 255, "report (2).pdf"},
      {long_ascii, 0, 255, repeat("r", 251) + ".pdf"},
      {long_ascii, 1, 255, repeat("r", 247) + " (1).pdf"},
      {long_ascii, 12, 255, repeat("r", 246) + " (12).pdf"},
      // Cut between letters, never inside one.
      {long_polish, 0, 255, repeat("ż", 125) + ".pdf"},
      {long_polish, 3, 255, repeat("ż", 123) + " (3).pdf"},
      {repeat("a", 300) + ".tar.gz", 1, 255, repeat("a", 244) + " (1).tar.gz"},
      // A cut that ends on a space drops it.
      {repeat("a", 250) + "  tail.txt", 0, 255, repeat("a", 250) + ".txt"},
      // A tail too long to be an extension: the last dot's, or none.
      {"minutes.of.the-board-meeting.pdf", 1, 255, "minutes.of.the-board-meeting (1).pdf"},
      {"a." + repeat("x", 300), 0, 255, "a." + repeat("x", 253)},
      {"report.pdf", 1, 10, "re (1).pdf"},
  };
  for (const auto& c : cases) {
    const std::string name = numbered_file_name(c.name, c.n, c.max);
    EXPECT_EQ(name, c.expected) << c.name.substr(0, 40) << " " << c.n;
    // At most, not exactly: dropping half a letter or a trailing space leaves the name a byte
    // short of the limit.
    EXPECT_LE(name.size(), c.max);
    EXPECT_TRUE(is_valid_utf8(name));
  }
}

TEST(DownloadName, ALongNameIsCreatedShortenedAndNumberedInsteadOfFailing) {
  // A folder that refuses long names as the file system does, and keeps
  // what was created.
  std::set<std::string> taken;
  // Answers as create_unique_file expects: 0 when the file was made, otherwise an errno value.
  // insert reports false for a path already in the set, which stands for a file that exists.
  auto create = [&](const std::string& path) {
    if (basename_of(path).size() > 255) return ENAMETOOLONG;
    return taken.insert(path).second ? 0 : EEXIST;
  };
  const std::string name = repeat("q", 296) + ".txt";
  // Both rounds ask for the same name. The first takes the plain one; the second meets it in
  // `taken`, gets EEXIST and moves on to " (1)", which costs four more letters (251 to 247).
  // `taken` therefore has to outlive the loop.
  for (const std::string& expected : {repeat("q", 251) + ".txt", repeat("q", 247) + " (1).txt"}) {
    const auto path = create_unique_file("/d", name, create);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path.value(), "/d/" + expected);
  }
}

TEST(DownloadName, MessagesShowALongNameCutInTheMiddle) {
  const std::string long_name = repeat("r", 296) + ".pdf";
  struct Case {
    std::string text;
    std::string shown;
  };
  // The limit is 80 characters, not bytes: 59 from the front, the "…" and 20 from the end. For the
  // numbered name, " (3).pdf" is 8 of those 20, which leaves 12 letters. A text of exactly 80
  // stays whole, and a byte that is not UTF-8 counts as the one character that replaces it.
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {repeat("x", 80), repeat("x", 80)},
      {long_name, repeat("r", 59) + "…" + repeat("r", 16) + ".pdf"},
      {repeat("ż", 100) + " (3).pdf", repeat("ż", 59) + "…" + repeat("ż", 12) + " (3).pdf"},
      {repeat("a", 90) + "\xff", repeat("a", 59) + "…" + repeat("a", 19) + "\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_file_name(c.text), c.shown) << c.text.substr(0, 40);
  // The mark counts as one of the 240 characters but takes three bytes, so the size is 239 + 3 =
  // 242.
  EXPECT_EQ(cut_for_display(repeat("e", 1000), 240, 60).size(), 239u + std::string("…").size());
}

TEST(DownloadFolder, FollowsTheUserSettingButNeverTheHomeFolderItself) {
  struct Case {
    // The text of the user's settings file, or nullopt when there is no such file.
    std::optional<std::string> user_dirs;
    std::optional<std::string> variable;
    const char* folder;
  };
  // The path is tidied before it is compared with the home folder, so "$HOME/./x/.." comes down to
  // /home/u and gives way to /home/u/Downloads. "$HOMEDIR" is not read as "$HOME" plus more
  // letters, and a value without its closing quote sets nothing. The variable is held to the same
  // rule about the home folder and counts only when the file has no setting of its own.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "/home/u/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Pobrane\"\n", std::nullopt, "/home/u/Pobrane"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"/srv/files/dl/\"\n", std::nullopt, "/srv/files/dl"},
      {"  XDG_DOWNLOAD_DIR = \"$HOME/My \\\"Files\\\"\"", std::nullopt, "/home/u/My \"Files\""},
      // What the lookup answers when nothing is set, and its other spellings.
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", std::nullopt, "/home/u/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", std::nullopt, "/home/u/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/./x/..\"\n", std::nullopt, "/home/u/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"/home//u\"\n", std::nullopt, "/home/u/Downloads"},
      {std::nullopt, "/home/u", "/home/u/Downloads"},
      // Not an absolute path.
      {"XDG_DOWNLOAD_DIR=\"Downloads\"\n", std::nullopt, "/home/u/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"\"\n", std::nullopt, "/home/u/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOMEDIR/x\"\n", std::nullopt, "/home/u/Downloads"},
      // Lines that set nothing; the last setting wins; the file over the variable.
      {"# XDG_DOWNLOAD_DIR=\"/x\"\nXDG_DOWNLOAD_DIR_OLD=\"/y\"\nXDG_DOWNLOAD_DIR=\"/z\n", std::nullopt,
       "/home/u/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", std::nullopt, "/home/u/b"},
      {"XDG_DOWNLOAD_DIR=\"/a\"\n", "/v", "/a"},
      {"XDG_MUSIC_DIR=\"/m\"\n", "/v", "/v"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_download_folder(c.user_dirs, c.variable, "/home/u"), c.folder)
        << c.user_dirs.value_or("(no file)") << " " << c.variable.value_or("(no variable)");
  }
  // A home folder written with a trailing slash is still recognised, and the fallback does not get
  // a double slash.
  EXPECT_EQ(choose_download_folder("XDG_DOWNLOAD_DIR=\"$HOME/\"", std::nullopt, "/home/u/"), "/home/u/Downloads");
}

TEST(DownloadFolder, ReadsTheUsersFileAndSeesThroughLinksToTheHomeFolder) {
  namespace fs = std::filesystem;
  // The process id keeps test runs that go on at the same time out of each other's folder.
  const fs::path home = fs::temp_directory_path() / ("morv-dl-" + std::to_string(getpid()));
  fs::create_directories(home / ".config");
  fs::create_directories(home / "elsewhere");
  fs::create_directory_symlink(home, home / "link");
  // The temporary stream is closed at the end of the statement, so the line is on disk before the
  // next lookup. Each call replaces the earlier content.
  const auto write_dirs = [](const fs::path& file, const std::string& line) { std::ofstream(file) << line << "\n"; };
  const Environment plain = Environment::fixed({{"HOME", home.string()}});
  const Environment moved =
      Environment::fixed({{"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / "elsewhere").string()}});

  // Has to come before the first write_dirs, as it checks the answer when no settings file exists.
  EXPECT_EQ(download_folder(plain).value(), (home / "Downloads").string());
  write_dirs(home / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/dl\"");
  EXPECT_EQ(download_folder(plain).value(), (home / "dl").string());
  write_dirs(home / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/link\"");
  // "$HOME/link" has another spelling than the home folder but leads to it, so only resolving the
  // link shows that it must be refused.
  EXPECT_EQ(download_folder(plain).value(), (home / "Downloads").string());
  write_dirs(home / "elsewhere/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/moved\"");
  // .config still holds the "link" setting, so this answer can only come from the file under
  // XDG_CONFIG_HOME. "$HOME" keeps its meaning there.
  EXPECT_EQ(download_folder(moved).value(), (home / "moved").string());
  // remove_all deletes the link itself and does not follow it back into the home folder.
  fs::remove_all(home);
}

// The types as the desktop guesses them from what a download is called and
// what it starts with, as the launcher does for a finished download.
TEST(DownloadRules, FilesThatRunCodeAreKnownByTheDesktopsTypes) {
  const std::string elf(
      "\x7f"
      "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3e\0",
      20);
  struct Case {
    const char* name;  // null: the bytes alone
    std::string bytes;
    bool runs_code;
  };
  const Case cases[] = {
      {"tool.jar", "PK\x03\x04", true},
      {"setup.exe", "MZ", true},
      {"install.sh", "#!/bin/sh\necho hi\n", true},
      {"start.desktop", "[Desktop Entry]\nExec=sh\n", true},
      {"script.py", "print(1)\n", true},
      {"package.deb", "!<arch>\n", true},
      {"Run.AppImage", elf, true},
      {nullptr, elf, true},
      {nullptr, "#!/bin/sh\necho hi\n", true},
      {nullptr, "[Desktop Entry]\nExec=sh\n", true},
      {"report.pdf", "%PDF-1.4\n", false},
      {"notes.txt", "plain words\n", false},
      {"table.csv", "a,b\n1,2\n", false},
      {"photo.png", "\x89PNG\r\n\x1a\n", false},
      {"archive.zip", "PK\x03\x04", false},
      {"page.html", "<!DOCTYPE html>", false},
      {"source.c", "int main(void) { return 0; }\n", false},
  };
  for (const auto& c : cases) {
    const auto* data = reinterpret_cast<const guchar*>(c.bytes.data());
    gchar* type = c.name ? g_content_type_guess(c.name, nullptr, 0, nullptr)
                         : g_content_type_guess(nullptr, data, c.bytes.size(), nullptr);
    EXPECT_EQ(opens_as_code(type), c.runs_code) << (c.name ? c.name : c.bytes) << " is " << type;
    g_free(type);
  }
}

TEST(DownloadRules, ADownloadsOriginIsItsBlobsOrItsReferersAndElseUnknown) {
  struct Case {
    const char* uri;
    const char* referer;
    const char* origin;
  };
  const Case cases[] = {
      {"http://10.0.0.5:8000/get?a", "http://10.0.0.5:8000/files/", "http://10.0.0.5:8000"},
      {"http://10.0.0.5:8000/get?a", "https://ads.example/frame.html", "https://ads.example"},
      // Another site's page that downloads the server's file is still that site.
      {"http://10.0.0.5:8000/get?a", "http://ads.example:8000/", "http://ads.example:8000"},
      {"blob:http://10.0.0.5:8000/5d0c1a52-61b6", "", "http://10.0.0.5:8000"},
      {"blob:https://ads.example/5d0c1a52-61b6", "http://10.0.0.5:8000/", "https://ads.example"},
      {"http://10.0.0.5:8000/get?a", "", ""},
      {"data:application/java-archive;base64,UEsDBA==", "http://10.0.0.5:8000/", ""},
      {"blob:null/5d0c1a52-61b6", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(download_origin(c.uri, c.referer), c.origin) << c.uri << " " << c.referer;
}

TEST(DownloadRules, AFewDownloadsGoWithoutAClickThenOneQuestionHoldsTheRest) {
  using enum DownloadVerdict;
  DownloadGate gate;
  // Another origin's page needs the user's click; with it, it counts as any other.
  EXPECT_EQ(gate.decide(false, false), kRefuse);
  EXPECT_EQ(gate.decide(false, true), kStart);
  EXPECT_EQ(gate.decide(true, false), kStart);
  EXPECT_EQ(gate.decide(true, true), kStart);
  // One click's gesture is no reason for more: the next waits, and is asked about once.
  EXPECT_EQ(gate.decide(true, true), kAsk);
  EXPECT_TRUE(gate.asking());
  EXPECT_EQ(gate.decide(true, false), kWait);
  EXPECT_EQ(gate.decide(false, false), kRefuse);
  // A click elsewhere does not answer the question.
  gate.user_acted();
  EXPECT_EQ(gate.decide(true, false), kWait);
  for (std::size_t waiting = 3; waiting < DownloadGate::kMaxWaiting; ++waiting) {
    EXPECT_EQ(gate.decide(true, false), kWait);
  }
  EXPECT_EQ(gate.decide(true, false), kRefuse);  // a page starting hundreds piles up nothing

  gate.answer(false);
  EXPECT_FALSE(gate.asking());
  EXPECT_EQ(gate.decide(true, false), kRefuse);
  // The user's next click or key starts the count again.
  gate.user_acted();
  for (std::size_t i = 0; i < DownloadGate::kFreeDownloads; ++i) EXPECT_EQ(gate.decide(true, false), kStart);
  EXPECT_EQ(gate.decide(true, false), kAsk);
  gate.answer(true);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(gate.decide(true, false), kStart);
  EXPECT_EQ(gate.decide(false, false), kRefuse);
  gate.user_acted();
  for (std::size_t i = 0; i < DownloadGate::kFreeDownloads; ++i) EXPECT_EQ(gate.decide(true, false), kStart);
  EXPECT_EQ(gate.decide(true, false), kAsk);
}

TEST(DownloadRules, ANavigationsGestureIsFoundByItsViewAddressAndReferer) {
  using Clock = NavigationGestures::Clock;
  NavigationGestures gestures;
  const Clock::time_point start{};
  gestures.note(1, "http://s:8000/get?a", "http://s:8000/", true, start);
  gestures.note(1, "http://s:8000/get?b", "http://ads.example/", false, start);
  EXPECT_TRUE(gestures.had_gesture(1, "http://s:8000/get?a", "http://s:8000/", start));
  // The same address from another view or another page is another navigation.
  EXPECT_FALSE(gestures.had_gesture(2, "http://s:8000/get?a", "http://s:8000/", start));
  EXPECT_FALSE(gestures.had_gesture(1, "http://s:8000/get?a", "http://ads.example/", start));
  EXPECT_FALSE(gestures.had_gesture(1, "http://s:8000/get?b", "http://ads.example/", start));
  // The latest decision of a navigation wins: a page repeating the user's
  // download by script gets no gesture from it.
  gestures.note(1, "http://s:8000/get?a", "http://s:8000/", false, start + std::chrono::seconds(1));
  EXPECT_FALSE(gestures.had_gesture(1, "http://s:8000/get?a", "http://s:8000/", start + std::chrono::seconds(1)));
  // Old decisions are forgotten.
  gestures.note(1, "http://s:8000/get?c", "", true, start);
  EXPECT_FALSE(
      gestures.had_gesture(1, "http://s:8000/get?c", "", start + NavigationGestures::kKept + std::chrono::seconds(1)));
  // A flood of navigations keeps a bounded list, the newest ones.
  for (std::size_t i = 0; i < 2 * NavigationGestures::kMaxKept; ++i) {
    gestures.note(1, "http://s:8000/p" + std::to_string(i), "", true, start);
  }
  EXPECT_TRUE(
      gestures.had_gesture(1, "http://s:8000/p" + std::to_string(2 * NavigationGestures::kMaxKept - 1), "", start));
  EXPECT_FALSE(gestures.had_gesture(1, "http://s:8000/p0", "", start));
}

}  // namespace
}  // namespace morv

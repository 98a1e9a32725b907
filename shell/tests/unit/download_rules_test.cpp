// Where downloads go and the names they get: the download folder from the
// user's settings, names shortened to what the file system takes, and names
// cut for the launcher's message.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

#include "download_name.h"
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

}  // namespace
}  // namespace morv

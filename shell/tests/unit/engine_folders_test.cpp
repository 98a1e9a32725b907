/*
 * Checks how the folders that the web engine's sandbox needs are chosen from HOME, XDG_CONFIG_HOME
 * and XDG_RUNTIME_DIR. engine_folder_changes works out what to replace or drop, or gives an error
 * when the fallback is no use either, and is tested on fixed environments. prepare_engine_folders
 * is tested on the real process: GLib must end up with the usable folders while the environment
 * still reads as the user set it. GLib remembers its first answer, so those tests run in child
 * processes, which set the environment, prepare the folders and only then ask GLib.
 */
#include "engine_folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "address_store.h"

namespace morv {
namespace {

namespace fs = std::filesystem;
using Changes = std::vector<EnvironmentChange>;

// A folder with a home folder "home" and a plain file "blocker" in it.
class Folders : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/morv-engine-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // Set only after mkdtemp worked. If it failed, root_ stays empty and TearDown removes nothing.
    root_ = pattern;
    fs::create_directory(home());
    std::ofstream(blocker()) << "x";
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string home() const { return root_ + "/home"; }
  // A path below a plain file can never become a folder, which is what makes it out of reach.
  std::string blocker() const { return root_ + "/blocker"; }
  // Not created by the fixture. Unlike a path below blocker(), it could still be made, so config
  // and runtime folders under it count as usable.
  std::string missing() const { return root_ + "/missing"; }

  std::string root_;
};

TEST_F(Folders, ChangesOnlyFoldersTheSandboxCannotTake) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    // The home folder that the user database gives, or nullopt when the user has no entry there.
    std::optional<std::string> database_home;
    // A nullopt value takes the variable away. The list is compared in order: HOME, then the
    // config folder, then the runtime folder.
    Changes changes;
  };
  // An empty or unusable HOME is replaced by the database's home if that exists, otherwise by "/".
  // An unset HOME is left alone when the database's home exists or there is no entry, and becomes
  // "/" when the entry names a missing folder. The two XDG variables are never pointed elsewhere,
  // only dropped, so that their usual fallback applies.
  const Case cases[] = {
      {"usable folders, missing ones included",
       {{"HOME", home()}, {"XDG_CONFIG_HOME", missing() + "/cfg"}, {"XDG_RUNTIME_DIR", missing() + "/run"}},
       missing(),
       {}},
      {"HOME unset, the database's home exists", {}, home(), {}},
      {"empty HOME, the database's home exists", {{"HOME", ""}}, home(), {{"HOME", home()}}},
      {"empty HOME, the database's home is missing", {{"HOME", ""}}, missing(), {{"HOME", "/"}}},
      {"HOME unset, the database's home is missing", {}, missing(), {{"HOME", "/"}}},
      {"HOME unset, no entry in the database", {}, std::nullopt, {}},
      {"HOME below a file", {{"HOME", blocker() + "/home"}}, home(), {{"HOME", home()}}},
      {"HOME a file", {{"HOME", blocker()}}, std::nullopt, {{"HOME", "/"}}},
      {"config folder below a file",
       {{"HOME", home()}, {"XDG_CONFIG_HOME", blocker() + "/cfg"}},
       home(),
       {{"XDG_CONFIG_HOME", std::nullopt}}},
      {"config folder a file", {{"HOME", home()}, {"XDG_CONFIG_HOME", blocker()}}, home(), {{"XDG_CONFIG_HOME", {}}}},
      {"empty config folder: GLib's own fallback", {{"HOME", home()}, {"XDG_CONFIG_HOME", ""}}, home(), {}},
      {"runtime folder below a file",
       {{"HOME", home()}, {"XDG_RUNTIME_DIR", blocker() + "/run"}},
       home(),
       {{"XDG_RUNTIME_DIR", std::nullopt}}},
      {"all three at once",
       {{"HOME", ""}, {"XDG_CONFIG_HOME", blocker() + "/cfg"}, {"XDG_RUNTIME_DIR", blocker()}},
       missing(),
       {{"HOME", "/"}, {"XDG_CONFIG_HOME", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}}},
  };
  for (const auto& c : cases) {
    auto changes = engine_folder_changes(Environment::fixed(c.environment), c.database_home, true);
    ASSERT_TRUE(changes) << c.name << ": " << changes.error();
    EXPECT_EQ(*changes, c.changes) << c.name;
  }
}

TEST(SandboxSwitch, AnyValueButZeroTurnsTheSandboxOff) {
  // Only an unset variable or "0" keeps the sandbox on in these cases; an empty value already
  // turns it off.
  const std::pair<std::map<std::string, std::string>, bool> cases[] = {
      {{}, false},
      {{{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "0"}}, false},
      {{{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", ""}}, true},
      {{{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}}, true},
  };
  for (const auto& [environment, off] : cases) {
    EXPECT_EQ(sandbox_switched_off(Environment::fixed(environment)), off)
        << (environment.empty() ? "(unset)" : "\"" + environment.begin()->second + "\"");
  }
}

TEST_F(Folders, NoStartWhenTheFallbackCannotBeAFolderEither) {
  // The home's ".config" and ".cache" are files.
  std::ofstream(home() + "/.config") << "x";
  std::ofstream(home() + "/.cache") << "x";
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    // The folder the error has to name: the last one tried, which need not be the one the user
    // set.
    std::string folder;
  };
  // In each case just one of the two folders fails and the other is merely missing, which is
  // allowed. A config folder below a file falls back to the home's .config, here a file as well.
  // Without a usable runtime folder the cache folder takes its place: XDG_CACHE_HOME if set,
  // otherwise the home's .cache.
  const Case cases[] = {
      {"config folder unset", {{"HOME", home()}, {"XDG_RUNTIME_DIR", missing()}}, home() + "/.config"},
      {"config folder below a file",
       {{"HOME", home()}, {"XDG_CONFIG_HOME", blocker() + "/cfg"}, {"XDG_RUNTIME_DIR", missing()}},
       home() + "/.config"},
      {"runtime folder unset, cache folder below a file",
       {{"HOME", home()}, {"XDG_CONFIG_HOME", missing()}, {"XDG_CACHE_HOME", blocker() + "/cache"}},
       blocker() + "/cache"},
      {"runtime folder below a file, the home's cache folder a file",
       {{"HOME", home()}, {"XDG_CONFIG_HOME", missing()}, {"XDG_RUNTIME_DIR", blocker() + "/run"}},
       home() + "/.cache"},
  };
  for (const auto& c : cases) {
    // The engine's switch makes no sandbox, which would need them.
    EXPECT_TRUE(engine_folder_changes(Environment::fixed(c.environment), home(), false)) << c.name;
    auto changes = engine_folder_changes(Environment::fixed(c.environment), home(), true);
    ASSERT_FALSE(changes) << c.name;
    EXPECT_EQ(changes.error(), "the folder " + c.folder +
                                   " is out of reach: a part of it is a file, or a folder this user may not search")
        << c.name;
  }
}

// GLib keeps the user folders it read first for the whole process, so
// these run in a fresh process each (the death tests' "threadsafe" style
// starts the test binary again). `check` sets the environment, prepares the
// folders and returns what it found wrong; `scratch` goes before the
// process ends, since that skips the fixture's own cleanup.
void in_fresh_process(const std::string& scratch, const std::function<std::string()>& check) {
  // In this style the child runs the test again from SetUp, so it makes a root_ of its own.
  // `scratch` in the child is that second folder, while the parent's is left to TearDown.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [&] {
    const std::string wrong = check();
    fs::remove_all(scratch);
    std::fputs(wrong.c_str(), stderr);
    // _Exit runs no destructors or exit handlers, so the folder has to be gone by now. The text
    // above is not lost, as stderr is unbuffered.
    std::_Exit(wrong.empty() ? 0 : 1);
  };
  // The empty pattern accepts whatever the child printed. Only the exit code decides, and the
  // printed text then explains a failure.
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

// Empty when both agree, so that several results can be joined and an empty total means success. A
// null `seen` is shown as "(unset)", which keeps an unset variable apart from an empty one.
std::string differs(const char* what, const char* seen, const std::string& wanted) {
  const std::string shown = seen ? seen : "(unset)";
  return shown == wanted ? "" : std::string(what) + ": \"" + shown + "\", not \"" + wanted + "\"\n";
}

TEST_F(Folders, GlibGetsTheDatabasesHomeForAnEmptyHomeWhileTheEnvironmentKeepsIt) {
  in_fresh_process(root_, [&] {
    ::setenv("HOME", "", 1);
    ::setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
    const std::optional<std::string> home_of_user = database_home();
    // The test needs a user with a real home folder and fails without one. The text is made a
    // std::string because the lambda's return type is deduced and each return has to give the same
    // type.
    if (!home_of_user || !fs::is_directory(*home_of_user)) return std::string("the test user has no home folder");
    if (auto prepared = prepare_engine_folders(true); !prepared) return prepared.error();
    // HOME must still be empty for the process although GLib already answers with the database's
    // home.
    return differs("HOME", std::getenv("HOME"), "") + differs("GLib's home", g_get_home_dir(), *home_of_user) +
           differs("GLib's config folder", g_get_user_config_dir(), *home_of_user + "/.config");
  });
}

TEST_F(Folders, GlibGetsUsableFoldersWhileTheStoreReadsTheUsersOwn) {
  // What the store would find if the changed folders reached it.
  const std::string wrong_file = home() + "/.config/com.root.morv-app/server_ip.conf";
  fs::create_directories(fs::path(wrong_file).parent_path());
  std::ofstream(wrong_file) << "127.0.0.99";
  in_fresh_process(root_, [&] {
    const std::string config = blocker() + "/cfg";
    ::setenv("HOME", home().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (blocker() + "/run").c_str(), 1);
    if (auto prepared = prepare_engine_folders(true); !prepared) return prepared.error();
    // GLib's config folder falls back to the home's .config, and its runtime folder to the cache
    // folder, while both variables keep the unusable values set above.
    std::string wrong = differs("XDG_CONFIG_HOME", std::getenv("XDG_CONFIG_HOME"), config) +
                        differs("XDG_RUNTIME_DIR", std::getenv("XDG_RUNTIME_DIR"), blocker() + "/run") +
                        differs("GLib's config folder", g_get_user_config_dir(), home() + "/.config") +
                        differs("GLib's runtime folder", g_get_user_runtime_dir(), root_ + "/cache");
    // A configuration folder below a file: no address, and a save fails.
    const Environment environment = Environment::process();
    const AddressStore store(environment, "com.root.morv-app");
    auto read = store.read();
    // The "ok: " prefix tells a successful read of an empty address from an error. differs copies
    // the text before the temporary string behind c_str() is gone.
    wrong += differs("read", (read ? "ok: " + *read : read.error()).c_str(), "ok: ");
    auto saved = store.save("127.0.0.1");
    // ENOTDIR, because a part of the store's path is the plain file "blocker".
    wrong += differs("save", (saved ? "ok" : saved.error()).c_str(), os_error_text(ENOTDIR));
    return wrong;
  });
}

}  // namespace
}  // namespace morv

/*
 * Runs AddressStore against real folders and compares its answers with the bytes, modes and owners
 * found on disk. Path resolution is checked with tables of fixed variables; the fixture tests then
 * save and read under a temporary configuration home that does not exist until a save makes it.
 * Results pass through outcome(), which turns success and failure into one string, so a forked
 * child can also send them back over a pipe. That child is how the permission cases run under an
 * ordinary user while the test process itself may be root. The umask, signal handlers and modes
 * that tests change are put back before they end.
 */
#include "address_store.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace morv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAppId = "com.root.morv-app";
// Serves as both user and group id in the child and in the ownership test.
constexpr uid_t kNobody = 65534;
constexpr const char* kInvalidUtf8 = "stream did not contain valid UTF-8";

// A fresh folder under /tmp, removed with everything in it. Others may
// search it, so that a child running as "nobody" can reach what is inside.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/morv-store-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // mkdtemp makes the folder with mode 0700, which would shut out another user. Setting the mode
    // explicitly also makes it independent of the umask.
    fs::permissions(path_, fs::perms(0755));
  }
  // A copy would remove the same folder a second time, and too early for the object still using
  // it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // The error_code overload keeps remove_all from throwing out of a destructor; whatever cannot
    // be removed stays behind without a message.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Joins text only and creates nothing. The name may hold several parts, as in "nested/config".
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file that cannot be opened reads as an empty string, so comparing with "" does not prove that
// the file exists.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Parent folders are not made and a failed write is not reported, so callers create the folder
// first.
void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// True when anything at all is at the path, a dangling link included.
bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Follows links, unlike exists(). The mask drops the file type and keeps the permission bits with
// set-user-ID, set-group-ID and sticky; a failed stat gives 0 because the struct starts zeroed.
mode_t mode_of(const std::string& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// The umask belongs to the whole process, so a test that left its own in place would change the
// modes of files made by later tests.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// Either the value or the error text, so that a table can expect either.
template <typename T>
std::string outcome(const Result<T>& result) {
  if (!result) return "error: " + result.error();
  // A Result<void> has no value to append, so the choice must be made at compile time. An empty
  // value gives "ok: ", which stays distinct from the plain "ok" of a save.
  if constexpr (std::is_void_v<T>) {
    return "ok";
  } else {
    return "ok: " + result.value();
  }
}

// Runs `body` in a forked child under another user and returns what it
// reported. The tests run as root in CI, where permission bits would not
// stop anything, so the permission cases run here as an ordinary user.
std::string run_in_child_as(uid_t uid, gid_t gid, const std::function<std::string()>& body) {
  // Only the returned text crosses the pipe. A failed gtest expectation inside `body` would be
  // lost with the child, so bodies return outcomes and the parent compares them. Setup failures
  // come back as text too and fail the same comparison.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string report;
    // Groups go first and the user last, because after setuid the process no longer has the right
    // to change its groups. When the child already runs as `uid` nothing is switched, which lets
    // this work without root.
    if (::geteuid() != uid && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
      report = "could not switch user: " + os_error_text(errno);
    } else {
      report = body();
    }
    std::string_view rest = report;
    // A pipe may take fewer bytes than offered, so the loop drops what was written and offers the
    // rest.
    while (!rest.empty()) {
      const ssize_t written = ::write(pipe_fds[1], rest.data(), rest.size());
      if (written <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // Skips the parent's exit handlers, the leak check among them.
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string report;
  char chunk[4096];
  // End of file comes once no write end is open, which is why the parent closed its own copy
  // above. Reading before waitpid matters as well: a child with a report larger than the pipe
  // would block in write while the parent waited for its exit.
  for (ssize_t count; (count = ::read(pipe_fds[0], chunk, sizeof chunk)) != 0;) {
    if (count < 0) {
      if (errno == EINTR) continue;
      break;
    }
    report.append(chunk, static_cast<std::size_t>(count));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that reaches its end exits with 0, so a signal or another exit status is added to the
  // report and spoils the expected text.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += "\nchild ended abnormally";
  return report;
}

// "nobody" when running as root; otherwise the current user is already
// unprivileged.
std::string run_unprivileged(const std::function<std::string()>& body) {
  const bool root = ::geteuid() == 0;
  // For an ordinary user the ids passed are its own, so the child skips the switch, which it would
  // have no right to make.
  return run_in_child_as(root ? kNobody : ::geteuid(), root ? kNobody : ::getegid(), body);
}

// Asks the user database and ignores HOME, which makes it an independent source for the expected
// fall-back path. The returned string is a copy, since getpwuid may reuse its storage.
std::string database_home_of_current_user() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

TEST(OsErrorText, DescriptionAndNumber) {
  // The wording is the C library's, followed by the number. A number without a description still
  // gives a usable text, as 123456 shows.
  const std::vector<std::pair<int, std::string>> cases = {
      {13, "Permission denied (os error 13)"},
      {2, "No such file or directory (os error 2)"},
      {20, "Not a directory (os error 20)"},
      {21, "Is a directory (os error 21)"},
      {123456, "Unknown error 123456 (os error 123456)"},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(os_error_text(number), text);
}

TEST(JoinPath, PutsOneSlashUnlessThereIsOne) {
  EXPECT_EQ(join_path("/home/a", ".config"), "/home/a/.config");
  EXPECT_EQ(join_path("/home/a/", ".config"), "/home/a/.config");
  // The root already ends in a slash, so the result is "/x" and not "//x".
  EXPECT_EQ(join_path("/", "x"), "/x");
}

TEST(AddressStoreResolution, FindsTheAddressFile) {
  const std::string from_database = join_path(database_home_of_current_user(), ".config");
  ASSERT_NE(from_database, "/.config") << "the test user has no home folder in the user database";
  const std::string tail = "/com.root.morv-app/server_ip.conf";
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    std::string expected;
  };
  // An absolute XDG_CONFIG_HOME wins, then a HOME that is not empty with ".config" added, then the
  // home in the user database. For example "x/cfg" is relative and is passed over, so HOME "/h"
  // gives "/h/.config" and the tail. With "/" the tail stands alone, because no second slash is
  // put in.
  const std::vector<Case> cases = {
      {"absolute XDG", {{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/h"}}, "/x/cfg" + tail},
      {"XDG with a slash at the end", {{"XDG_CONFIG_HOME", "/x/cfg/"}}, "/x/cfg" + tail},
      {"XDG is the root", {{"XDG_CONFIG_HOME", "/"}}, tail},
      {"relative XDG", {{"XDG_CONFIG_HOME", "x/cfg"}, {"HOME", "/h"}}, "/h/.config" + tail},
      {"empty XDG", {{"XDG_CONFIG_HOME", ""}, {"HOME", "/h/"}}, "/h/.config" + tail},
      {"only HOME", {{"HOME", "/h"}}, "/h/.config" + tail},
      {"empty HOME", {{"HOME", ""}}, from_database + tail},
      {"relative XDG and empty HOME", {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", ""}}, from_database + tail},
      {"nothing set", {}, from_database + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Environment environment = Environment::fixed(c.variables);
    const AddressStore store(environment, kAppId);
    EXPECT_EQ(outcome(store.address_file()), "ok: " + c.expected);
  }
}

TEST(AddressStoreResolution, UnknownPathWithoutAnyHome) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to take on a user the database does not know";
  // Walks up from 54321 until the database has no entry for the number, so that the last fall-back
  // finds nothing either.
  uid_t unknown = 54321;
  while (::getpwuid(unknown) != nullptr) ++unknown;
  const std::string report = run_in_child_as(unknown, unknown, [&] {
    std::string lines;
    // Two environments without a usable home: one with nothing set, one with a relative and an
    // empty value. Both must give the same line.
    for (const auto& variables :
         std::vector<std::map<std::string, std::string>>{{}, {{"XDG_CONFIG_HOME", "relative"}, {"HOME", ""}}}) {
      const Environment environment = Environment::fixed(variables);
      const AddressStore store(environment, kAppId);
      // Without a path even read fails, whereas a known path with no file there reads as empty.
      lines +=
          outcome(store.config_home()) + "|" + outcome(store.read()) + "|" + outcome(store.save("10.0.0.1")) + "\n";
    }
    return lines;
  });
  const std::string unknown_path = "error: unknown path|error: unknown path|error: unknown path\n";
  EXPECT_EQ(report, unknown_path + unknown_path);
}

// Each test gets its own configuration home, not yet made.
class AddressStoreTest : public ::testing::Test {
 protected:
  // Members are initialised in this order, and each later one is built from earlier ones, so `tmp`
  // must stay first and `store` last.
  TempDir tmp;
  // Two levels that do not exist yet, so a save has to make more than the application folder.
  const std::string config = tmp / "nested/config";
  const std::string app_dir = config + "/com.root.morv-app";
  const std::string file = app_dir + "/server_ip.conf";
  const Environment environment = Environment::fixed({{"XDG_CONFIG_HOME", config}, {"HOME", tmp / "home"}});
  const AddressStore store{environment, kAppId};
};

// No stored address is an ordinary state and not an error. Neither the chosen folder nor the HOME
// fall-back may appear as a side effect of reading.
TEST_F(AddressStoreTest, ReadWithoutFolderIsEmptyAndMakesNothing) {
  EXPECT_EQ(outcome(store.read()), "ok: ");
  EXPECT_FALSE(exists(tmp / "nested"));
  EXPECT_FALSE(exists(tmp / "home"));
}

TEST_F(AddressStoreTest, SaveMakesFoldersAndTextComesBackByteForByte) {
  // The piece is 23 bytes long, so 261 copies give 6003 bytes, with two-byte characters at many
  // different offsets.
  std::string long_text;
  while (long_text.size() < 6000) long_text += "serwer-\xC5\xBC\xC3\xB3\xC5\x82w.example ";
  // Nothing may be trimmed, converted or cut: blanks, CR LF, an empty text and a NUL in the middle
  // all come back. The NUL case needs its explicit length 3, as a plain literal would end after
  // "a".
  const std::vector<std::string> texts = {
      "192.168.1.10",
      "",
      " 10.0.0.1 \n",
      "first line\r\nsecond line\nthird\n",
      "\xEF\xBB\xBFserver.local",  // a byte-order mark stays part of the text
      "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.example \xF0\x9F\x98\x80",
      std::string("a\0b", 3),
      long_text,
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    // Each round starts without the folders, so each save has to make them again.
    fs::remove_all(tmp / "nested");
    ASSERT_EQ(outcome(store.save(text)), "ok");
    EXPECT_TRUE(fs::is_directory(config));
    EXPECT_TRUE(fs::is_directory(app_dir));
    // Compared inside EXPECT_TRUE so that a failure prints a size and not thousands of bytes.
    EXPECT_TRUE(read_file(file) == text) << "file holds " << read_file(file).size() << " bytes";
    const auto read = store.read();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_TRUE(read.value() == text);
  }
}

TEST_F(AddressStoreTest, LaterSaveReplacesWholeContent) {
  ASSERT_TRUE(store.save("very-long-server-name.example.org").ok());
  ASSERT_TRUE(store.save("10.0.0.2").ok());
  EXPECT_EQ(read_file(file), "10.0.0.2");
  ASSERT_TRUE(store.save("10.0.0.3").ok());
  EXPECT_EQ(outcome(store.read()), "ok: 10.0.0.3");
}

TEST_F(AddressStoreTest, InvalidUtf8IsRefusedAndReplacedByNextSave) {
  // The second entry is valid up to its last byte, which shows that a good beginning is not
  // returned on its own.
  const std::vector<std::string> contents = {
      "\xFF",
      "10.0.0.1\x80",
      "\xC0\xAF",          // overlong "/"
      "\xE0\x80\xAF",      // overlong, three bytes
      "\xED\xA0\x80",      // a surrogate
      "host\xE2\x82",      // a sequence cut short
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
  };
  fs::create_directories(app_dir);
  for (const auto& content : contents) {
    SCOPED_TRACE(testing::PrintToString(content));
    write_file(file, content);
    EXPECT_EQ(outcome(store.read()), std::string("error: ") + kInvalidUtf8);
    // A refused read leaves the file as it was; only the save after the loop replaces it.
    EXPECT_EQ(read_file(file), content);
  }
  ASSERT_TRUE(store.save("10.0.0.4").ok());
  EXPECT_EQ(outcome(store.read()), "ok: 10.0.0.4");
}

TEST_F(AddressStoreTest, ReadFollowsLinks) {
  fs::create_directories(app_dir);
  write_file(tmp / "elsewhere", "linked.example");
  fs::create_symlink(tmp / "elsewhere", file);
  EXPECT_EQ(outcome(store.read()), "ok: linked.example");

  // The link now points at nothing, which counts as no stored address, and reading must not create
  // the target.
  fs::remove(tmp / "elsewhere");
  EXPECT_EQ(outcome(store.read()), "ok: ");
  EXPECT_FALSE(exists(tmp / "elsewhere"));
}

TEST_F(AddressStoreTest, FolderInPlaceOfAddressFile) {
  // Makes a folder at the very path of the address file. Linux opens a folder for reading and
  // fails only the read, but refuses to open it for writing; both give error 21, and the folder
  // stays untouched.
  fs::create_directories(file);
  EXPECT_EQ(outcome(store.read()), "error: Is a directory (os error 21)");
  EXPECT_EQ(outcome(store.save("10.0.0.1")), "error: Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_TRUE(fs::is_empty(file));
}

TEST_F(AddressStoreTest, FileInPlaceOfApplicationFolder) {
  fs::create_directories(config);
  write_file(app_dir, "not a folder");
  // With a file where the folder belongs there can be no address file, so read answers as if none
  // were stored, while save has to report the obstacle.
  EXPECT_EQ(outcome(store.read()), "ok: ");
  EXPECT_EQ(outcome(store.save("10.0.0.1")), "error: Not a directory (os error 20)");
  EXPECT_EQ(read_file(app_dir), "not a folder");
}

TEST_F(AddressStoreTest, FileInPlaceOfParentFolder) {
  // The obstacle is one level above the configuration home, so making the parents already fails.
  write_file(tmp / "nested", "blocker");
  EXPECT_EQ(outcome(store.save("10.0.0.1")), "error: Not a directory (os error 20)");
  EXPECT_EQ(read_file(tmp / "nested"), "blocker");
}

TEST_F(AddressStoreTest, DanglingLinkInPlaceOfApplicationFolder) {
  fs::create_directories(config);
  // The link occupies the name, so mkdir reports that it exists, yet it leads to no folder. That
  // is what separates this error from the "file exists" that a save may pass over.
  fs::create_symlink(tmp / "gone", app_dir);
  EXPECT_EQ(outcome(store.read()), "ok: ");
  EXPECT_EQ(outcome(store.save("10.0.0.1")), "error: File exists (os error 17)");
  EXPECT_FALSE(exists(tmp / "gone"));
}

TEST_F(AddressStoreTest, FoldersMadeBeforeFailureRemain) {
  // A name longer than the file system allows fails after the parents were made.
  const AddressStore long_named(environment, std::string(300, 'x'));
  // The parents have short names and are made first; the 300-byte name is over the usual limit of
  // 255 and fails. The folders already made are not taken away again.
  EXPECT_EQ(outcome(long_named.save("10.0.0.1")), "error: File name too long (os error 36)");
  EXPECT_TRUE(fs::is_directory(config));
  EXPECT_TRUE(fs::is_empty(config));
}

TEST_F(AddressStoreTest, FolderThatExistsWhenMakingFailsCounts) {
  // Making ".../missing/.." fails with "file exists" once "missing" is made,
  // yet it names a folder, so the creation goes on.
  const Environment through_parent = Environment::fixed({{"XDG_CONFIG_HOME", tmp / "missing/../config"}});
  const AddressStore store_through_parent(through_parent, kAppId);
  ASSERT_EQ(outcome(store_through_parent.save("10.0.0.5")), "ok");
  // Once "missing" exists, the ".." leads back to the temporary folder, so the file lies in
  // tmp/config and not in the fixture's nested/config.
  EXPECT_EQ(read_file(tmp / "config/com.root.morv-app/server_ip.conf"), "10.0.0.5");
}

TEST_F(AddressStoreTest, RelativeXdgConfigHomeFallsBackToHome) {
  const Environment relative = Environment::fixed({{"XDG_CONFIG_HOME", "relative-config"}, {"HOME", tmp / "home"}});
  const AddressStore relative_store(relative, kAppId);
  ASSERT_EQ(outcome(relative_store.save("10.0.0.6")), "ok");
  EXPECT_EQ(read_file(tmp / "home/.config/com.root.morv-app/server_ip.conf"), "10.0.0.6");
  // A relative name here means the working directory of the test, where a store that used the
  // value as it stands would have made its folder.
  EXPECT_FALSE(exists("relative-config"));
}

TEST_F(AddressStoreTest, ResolvesFolderAtEveryCall) {
  std::string current = tmp / "first";
  // The function captures `current` by reference, so assigning to it changes what the same store
  // sees at its next call.
  const Environment changing([&](const std::string& name) -> std::optional<std::string> {
    if (name == "XDG_CONFIG_HOME") return current;
    return std::nullopt;
  });
  const AddressStore changing_store(changing, kAppId);
  ASSERT_TRUE(changing_store.save("10.0.0.7").ok());
  current = tmp / "second";
  EXPECT_EQ(outcome(changing_store.read()), "ok: ");
  ASSERT_TRUE(changing_store.save("10.0.0.8").ok());
  EXPECT_EQ(read_file(tmp / "first/com.root.morv-app/server_ip.conf"), "10.0.0.7");
  EXPECT_EQ(read_file(tmp / "second/com.root.morv-app/server_ip.conf"), "10.0.0.8");
}

TEST_F(AddressStoreTest, UmaskReducesNewFoldersAndFile) {
  struct Case {
    mode_t mask;
    mode_t folder;
    mode_t file;
  };
  // New folders start from 0777 and new files from 0666, less the mask bits: with 027 that leaves
  // 0750 and 0640.
  for (const Case& c : {Case{0, 0777, 0666}, Case{027, 0750, 0640}}) {
    SCOPED_TRACE(c.mask);
    // The second round needs new folders and a new file, since existing ones would keep the modes
    // of the first.
    fs::remove_all(tmp / "nested");
    {
      // The inner block ends the mask before the modes are checked.
      const ScopedUmask mask(c.mask);
      ASSERT_TRUE(store.save("10.0.0.9").ok());
    }
    EXPECT_EQ(mode_of(tmp / "nested"), c.folder);
    EXPECT_EQ(mode_of(config), c.folder);
    EXPECT_EQ(mode_of(app_dir), c.folder);
    EXPECT_EQ(mode_of(file), c.file);
  }
}

TEST_F(AddressStoreTest, ExistingFileKeepsModeAndOwner) {
  fs::create_directories(app_dir);
  write_file(file, "old.example.org");
  // Under the mask 077 a newly made file would get 0600, so finding 0604 afterwards shows that the
  // old file was written in place.
  ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
  const bool root = ::geteuid() == 0;
  // Only root may give a file away. The other owner would be lost if a save put a new file in
  // place of the old one.
  if (root) {
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
  }
  {
    const ScopedUmask mask(077);
    ASSERT_TRUE(store.save("10.0.0.10").ok());
  }
  EXPECT_EQ(read_file(file), "10.0.0.10");
  EXPECT_EQ(mode_of(file), 0604u);
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, root ? kNobody : ::geteuid());
}

TEST_F(AddressStoreTest, WriteFailureIsReported) {
  if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_directories(app_dir);
  // /dev/full opens normally and fails each write for lack of space, so the error comes from after
  // the open.
  fs::create_symlink("/dev/full", file);
  EXPECT_EQ(outcome(store.save("10.0.0.11")), "error: No space left on device (os error 28)");
}

// A handler that does nothing still interrupts a blocked write, while the default action of
// SIGUSR1 would end the process and ignoring it would interrupt nothing.
void do_nothing(int) {}

TEST_F(AddressStoreTest, WriteResumesAfterPartialAndInterruptedWrites) {
  // A FIFO read slowly while signals hit the blocked writer, so that writes
  // end early with part of the bytes written or with none.
  fs::create_directories(app_dir);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  std::string payload;
  // Over 1 MiB, far more than a pipe holds, so the writer blocks again and again. The running
  // numbers make a lost or repeated piece visible.
  for (int i = 0; payload.size() < (1u << 20); ++i) payload += std::to_string(i) + ".example ";

  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = do_nothing;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART, so the write returns early
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  // save() runs on this thread, and pthread_kill aims the signals at it and not at the reader.
  const pthread_t writer = ::pthread_self();
  std::string received;
  std::atomic<int> signals_sent{0};
  std::thread reader([&] {
    // Opening without blocking returns even before the writer has opened its end. The flag is
    // cleared later so that the reads wait for data.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return;
    // No signal before the first bytes arrive: only the writes are to be hit.
    pollfd ready{fd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(ready.revents & POLLIN) && std::chrono::steady_clock::now() < deadline) {
      ::poll(&ready, 1, 100);
    }
    ::fcntl(fd, F_SETFL, 0);
    char chunk[4096];
    for (;;) {
      // The pipe is full: the first signal ends a write that has written the
      // bytes the last read made room for, the second the retry that has
      // written none.
      for (int i = 0; i < 2; ++i) {
        ::pthread_kill(writer, SIGUSR1);
        ++signals_sent;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      const ssize_t count = ::read(fd, chunk, sizeof chunk);
      if (count > 0) {
        received.append(chunk, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        // A count of 0 means the writer has closed its end and everything has been read.
        break;
      }
    }
    ::close(fd);
  });
  const auto saved = store.save(payload);
  // The join comes before `received` is looked at, and before the old handler returns, because a
  // late signal would then meet the default action.
  reader.join();
  ::sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_EQ(outcome(saved), "ok");
  // Reads of at most 4096 bytes need more than 256 rounds with two signals each, so over 500 are
  // sent and 100 is a loose lower bound.
  EXPECT_GT(signals_sent.load(), 100);
  EXPECT_EQ(received.size(), payload.size());
  EXPECT_TRUE(received == payload);
}

TEST_F(AddressStoreTest, PermissionCasesAsUnprivilegedUser) {
  // Fixes the modes of the folders made below, so that another user can search them whatever mask
  // the test run began with.
  const ScopedUmask mask(022);
  // An address file nobody may read.
  const std::string locked_config = tmp / "locked";
  fs::create_directories(locked_config + "/com.root.morv-app");
  write_file(locked_config + "/com.root.morv-app/server_ip.conf", "10.0.0.1");
  ASSERT_EQ(::chmod((locked_config + "/com.root.morv-app/server_ip.conf").c_str(), 0), 0);
  // An application folder nobody may search.
  const std::string closed_config = tmp / "closed";
  fs::create_directories(closed_config + "/com.root.morv-app");
  write_file(closed_config + "/com.root.morv-app/server_ip.conf", "10.0.0.2");
  ASSERT_EQ(::chmod((closed_config + "/com.root.morv-app").c_str(), 0), 0);
  // A configuration home nobody may write in.
  const std::string read_only = tmp / "read-only";
  fs::create_directories(read_only);
  ASSERT_EQ(::chmod(read_only.c_str(), 0555), 0);
  // An address file nobody may write.
  const std::string fixed_config = tmp / "fixed";
  fs::create_directories(fixed_config + "/com.root.morv-app");
  write_file(fixed_config + "/com.root.morv-app/server_ip.conf", "10.0.0.3");
  ASSERT_EQ(::chmod((fixed_config + "/com.root.morv-app/server_ip.conf").c_str(), 0444), 0);

  const std::string report = run_unprivileged([&] {
    // Builds the store inside the child, from the folder alone, and hands back text that can cross
    // the pipe.
    auto with = [](const std::string& home, auto&& call) {
      const Environment chosen = Environment::fixed({{"XDG_CONFIG_HOME", home}});
      return outcome(call(AddressStore(chosen, kAppId)));
    };
    auto read = [](const AddressStore& s) { return s.read(); };
    auto save = [](const AddressStore& s) { return s.save("10.9.9.9"); };
    return with(locked_config, read) + "\n" + with(closed_config, read) + "\n" + with(read_only, save) + "\n" +
           with(read_only + "/a/b", save) + "\n" + with(fixed_config, save) + "\n";
  });
  // A file that is found but may not be read is an error, whereas one behind a folder that may not
  // be searched reads as not stored. The three saves fail alike, whether a folder cannot be made
  // or the file cannot be opened.
  EXPECT_EQ(report,
            "error: Permission denied (os error 13)\n"
            "ok: \n"
            "error: Permission denied (os error 13)\n"
            "error: Permission denied (os error 13)\n"
            "error: Permission denied (os error 13)\n");

  // Without root the owner needs this right back, or the temporary folder could not be emptied at
  // the end.
  ASSERT_EQ(::chmod((closed_config + "/com.root.morv-app").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(read_only.c_str(), 0755), 0);
  EXPECT_TRUE(fs::is_empty(read_only));
  EXPECT_EQ(read_file(fixed_config + "/com.root.morv-app/server_ip.conf"), "10.0.0.3");
}

}  // namespace
}  // namespace morv

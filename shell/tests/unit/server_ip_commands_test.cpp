/*
 * Exercises the commands that read and save the server address by calling them by name through a
 * command table, with JSON arguments and a JSON value or error text as the answer. Each test gets
 * a fresh temporary directory, and the environment handed to the commands points the configuration
 * home at a subfolder of it that is not created up front. The tests then look at the disk
 * directly, to see both what was written and that refused or read-only calls left nothing behind.
 */
#include "server_ip_commands.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

#include <gtest/gtest.h>

#include "app_settings.h"

namespace morv {
namespace {

namespace fs = std::filesystem;

const std::string kRefusal = "invalid args `ip` for command `save_server_ip`: ";

// A file that cannot be opened reads as the empty string, so an empty result does not prove that
// the file exists.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The commands as the bridge reaches them, over a configuration home of
// their own that does not exist yet.
class ServerIpCommandsTest : public ::testing::Test {
 protected:
  ServerIpCommandsTest() {
    char pattern[] = "/tmp/morv-commands-XXXXXX";
    // The googletest ASSERT macros return from the function and cannot be used in a constructor,
    // so a failure is thrown instead.
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    tmp = pattern;
    register_server_ip_commands(table);
  }
  ~ServerIpCommandsTest() override {
    std::error_code ignored;
    // The overload with an error code reports failures without throwing, since an exception
    // leaving a destructor would end the test program.
    fs::remove_all(tmp, ignored);
  }

  Result<Json> call(std::string_view name, const Json& args) const { return table.call(name, args, context); }
  // Creates the missing folders first, then replaces the whole content; the temporary stream is
  // flushed and closed at the end of the statement.
  void write_address_file(const std::string& content) const {
    fs::create_directories(app_dir());
    std::ofstream(file(), std::ios::binary) << content;
  }

  std::string config() const { return tmp + "/config"; }
  std::string app_dir() const { return config() + "/com.root.morv-app"; }
  std::string file() const { return app_dir() + "/server_ip.conf"; }

  std::string tmp;
  CommandTable table;
  // The lookup calls config() when a variable is asked for, not when this member is built. That
  // matters because tmp is still empty at that point and gets its value in the constructor body.
  // Other variables, HOME included, read as unset.
  const Environment environment = Environment([this](const std::string& name) {
    return name == "XDG_CONFIG_HOME" ? std::optional<std::string>(config()) : std::nullopt;
  });
  const AppContext context{app_settings(), environment};
};

TEST_F(ServerIpCommandsTest, GetAnswersEmptyStringWithoutFileWhateverTheArguments) {
  for (const Json& args : {Json::object(), Json{{"ip", 5}}, Json{{"unused", "x"}}}) {
    SCOPED_TRACE(args.dump());
    const auto answer = call("get_server_ip", args);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), Json(""));
  }
  // Reading must not create the configuration folder as a side effect.
  EXPECT_FALSE(fs::exists(config()));
}

TEST_F(ServerIpCommandsTest, SaveAnswersNullAndGetReturnsTheText) {
  // The extra "port" key is ignored rather than refused.
  const auto saved = call("save_server_ip", {{"ip", "192.168.0.7"}, {"port", 8000}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_TRUE(saved.value().is_null());
  EXPECT_EQ(read_file(file()), "192.168.0.7");

  const auto got = call("get_server_ip", Json::object());
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got.value(), Json("192.168.0.7"));

  // Whatever was written by hand comes back as it is; trimming is the page's.
  write_address_file(
      " serwer.\xC5\x82"
      "an\n");
  // The literal is split because "a" is a hexadecimal digit and would otherwise be read as part of
  // the \x82 escape.
  EXPECT_EQ(call("get_server_ip", Json::object()).value(), Json(" serwer.\xC5\x82"
                                                                "an\n"));
}

TEST_F(ServerIpCommandsTest, SaveRefusesMissingOrMistypedIpAndTouchesNothing) {
  struct Case {
    Json args;
    std::string exact;   // the whole refusal, when its wording is fixed
    std::string prefix;  // otherwise what it must begin with
  };
  const std::string mistyped = kRefusal + "invalid type: ";
  // Keys are case-sensitive, so "IP" counts as missing. Each row fills either the exact text or
  // the prefix and leaves the other empty.
  const std::vector<Case> cases = {
      {Json::object(), kRefusal + "command save_server_ip missing required key ip", ""},
      {{{"IP", "10.0.0.1"}}, kRefusal + "command save_server_ip missing required key ip", ""},
      {{{"ip", 5}}, kRefusal + "invalid type: integer `5`, expected a string", ""},
      {{{"ip", nullptr}}, kRefusal + "invalid type: null, expected a string", ""},
      {{{"ip", true}}, "", mistyped},
      {{{"ip", Json::array({"10.0.0.1"})}}, "", mistyped},
      {{{"ip", {{"host", "10.0.0.1"}}}}, "", mistyped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // The run without a file has to come first, as it expects the configuration folder not to
    // exist. The second run shows that a refusal keeps an address saved earlier.
    for (const bool with_file : {false, true}) {
      if (with_file) write_address_file("10.1.1.1");
      const auto answer = call("save_server_ip", c.args);
      ASSERT_FALSE(answer.ok());
      if (!c.exact.empty()) {
        EXPECT_EQ(answer.error(), c.exact);
      } else {
        // Searching backwards from position 0 can match only at the start, so this is a "begins
        // with" check.
        EXPECT_EQ(answer.error().rfind(c.prefix, 0), 0u) << answer.error();
        EXPECT_TRUE(answer.error().ends_with(", expected a string")) << answer.error();
      }
      if (with_file) {
        EXPECT_EQ(read_file(file()), "10.1.1.1");
      } else {
        EXPECT_FALSE(fs::exists(config()));
      }
    }
    // Removes what the second run wrote, so that the next row starts without a folder again.
    fs::remove_all(config());
  }
}

TEST_F(ServerIpCommandsTest, StoreFailuresRejectWithTheirText) {
  // A directory in the place of the file makes both reading and writing fail.
  fs::create_directories(file());
  const auto got = call("get_server_ip", Json::object());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "Is a directory (os error 21)");
  const auto saved = call("save_server_ip", {{"ip", "10.0.0.1"}});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Is a directory (os error 21)");

  fs::remove_all(app_dir());
  // Now a plain file stands where the application's folder should be. Saving cannot create the
  // folder and fails, while reading treats the address as not set and answers the empty string.
  std::ofstream(app_dir()) << "a file";
  const auto blocked = call("save_server_ip", {{"ip", "10.0.0.1"}});
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");
  EXPECT_EQ(call("get_server_ip", Json::object()).value(), Json(""));
}

}  // namespace
}  // namespace morv

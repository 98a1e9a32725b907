/*
 * Checks which messages from a page may run a shell command, and what the answers look like. A
 * call has to carry the right key and come from a launcher page; the tests vary the message, the
 * caller's address and the key, and compare the JSON text that decide_call returns. The real
 * commands run over a temporary configuration home, so the address file shows whether a command
 * was carried out. The last two tests check the address rules on their own.
 */
#include "call_gate.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

#include <gtest/gtest.h>

#include "app_origin.h"
#include "server_ip_commands.h"

namespace morv {
namespace {

namespace fs = std::filesystem;

// The letters matter: without them the upper-case variant in the refusal table would equal the
// key.
const std::string kKey = "0123456789abcdef0123456789abcdef";
const std::string kLauncher = "morv://localhost/index.html";
// One text for each refusal, so the answer does not tell which condition failed.
const std::string kRefused = R"({"error":"call refused"})";

std::string call_message(const std::string& token, const std::string& command, const Json& args) {
  return Json{{"token", token}, {"cmd", command}, {"args", args}}.dump();
}

// The shell's real commands over a configuration home of their own, so that
// a refused save can be seen to have written nothing.
class CallGateTest : public testing::Test {
 protected:
  CallGateTest() {
    char pattern[] = "/tmp/morv-gate-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    tmp_ = pattern;
    // Fills the table with the commands the tests call; decide() then passes it on unchanged.
    register_server_ip_commands(commands_);
  }
  ~CallGateTest() override {
    std::error_code ignored;
    fs::remove_all(tmp_, ignored);
  }

  // The defaults are a launcher page and the matching key, so a test names only what it wants to
  // differ.
  std::string decide(const std::string& message, const std::string& caller = kLauncher,
                     const std::string& key = kKey) const {
    return decide_call(message, key, caller, commands_, context_);
  }
  std::string address_file() const { return tmp_ + "/com.root.morv-app/server_ip.conf"; }
  // Gives an empty string when there is no file, so tests that must tell the two apart ask
  // fs::exists.
  std::string stored() const {
    std::ifstream in(address_file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string tmp_;
  CommandTable commands_;
  // This is set up before the constructor's body has filled tmp_. It works because the function
  // captures `this` and reads tmp_ only when asked. It must also stay above context_, which is
  // built from it.
  const Environment environment_ = Environment([this](const std::string& name) {
    return name == "XDG_CONFIG_HOME" ? std::optional<std::string>(tmp_) : std::nullopt;
  });
  const AppContext context_{app_settings(), environment_};
};

TEST_F(CallGateTest, RefusesEveryCallWithoutTheRightKeyFromTheLauncherPage) {
  // The arguments are valid, so a call that got past the gate would leave an address file behind.
  const Json save = {{"ip", "evil.example"}};
  struct Case {
    const char* what;
    std::string message;
    std::string caller;
    std::string key;
  };
  // Most entries differ from a good call in one point. An empty token is refused even where the
  // shell's key is empty too, so equality alone is not enough. The key followed by a NUL shows
  // that the comparison does not stop at that byte. In "too large" the address alone has
  // kMaxCallBytes bytes, so the message around it goes over the limit; "too deep" nests 50 arrays
  // beside a valid address.
  const std::vector<Case> cases = {
      {"no token", Json{{"cmd", "save_server_ip"}, {"args", save}}.dump(), kLauncher, kKey},
      {"null token", Json{{"token", nullptr}, {"cmd", "save_server_ip"}, {"args", save}}.dump(), kLauncher, kKey},
      {"number token", Json{{"token", 7}, {"cmd", "save_server_ip"}, {"args", save}}.dump(), kLauncher, kKey},
      {"empty token", call_message("", "save_server_ip", save), kLauncher, kKey},
      {"wrong key", call_message(std::string(32, '0'), "save_server_ip", save), kLauncher, kKey},
      {"key in upper case", call_message("0123456789ABCDEF0123456789ABCDEF", "save_server_ip", save), kLauncher, kKey},
      {"key one longer", call_message(kKey + "0", "save_server_ip", save), kLauncher, kKey},
      {"key one shorter", call_message(kKey.substr(0, 31), "save_server_ip", save), kLauncher, kKey},
      {"key with a NUL after it", call_message(kKey + std::string(1, '\0'), "save_server_ip", save), kLauncher, kKey},
      {"a shell without a key", call_message("", "save_server_ip", save), kLauncher, ""},
      // The right key, but the view shows another document.
      {"server page", call_message(kKey, "save_server_ip", save), "http://127.0.0.7:8000/", kKey},
      {"about:blank", call_message(kKey, "save_server_ip", save), "about:blank", kKey},
      {"data:", call_message(kKey, "save_server_ip", save), "data:text/html,x", kKey},
      {"blob:", call_message(kKey, "save_server_ip", save), "blob:morv://localhost/3f2a", kKey},
      {"javascript:", call_message(kKey, "save_server_ip", save), "javascript:1", kKey},
      {"longer host", call_message(kKey, "save_server_ip", save), "morv://localhost.example/index.html", kKey},
      {"host prefix", call_message(kKey, "save_server_ip", save), "morv://localhostx/", kKey},
      {"port", call_message(kKey, "save_server_ip", save), "morv://localhost:8000/index.html", kKey},
      {"user info", call_message(kKey, "save_server_ip", save), "morv://user@localhost/index.html", kKey},
      {"no document", call_message(kKey, "save_server_ip", save), "", kKey},
      // Messages that are no call at all.
      {"empty message", "", kLauncher, kKey},
      {"truncated", call_message(kKey, "save_server_ip", save).substr(0, 40), kLauncher, kKey},
      {"array", Json::array({kKey, "save_server_ip", save}).dump(), kLauncher, kKey},
      {"string", Json(call_message(kKey, "save_server_ip", save)).dump(), kLauncher, kKey},
      {"null", "null", kLauncher, kKey},
      {"no command", Json{{"token", kKey}, {"args", save}}.dump(), kLauncher, kKey},
      {"command not a text", Json{{"token", kKey}, {"cmd", Json::array({"save_server_ip"})}, {"args", save}}.dump(),
       kLauncher, kKey},
      {"invalid UTF-8", "{\"token\":\"" + kKey + "\",\"cmd\":\"save_server_ip\xFF\"}", kLauncher, kKey},
      // Right in every other way, but far larger or deeper than any call of the launcher's.
      {"too large", call_message(kKey, "save_server_ip", {{"ip", std::string(kMaxCallBytes, 'a')}}), kLauncher, kKey},
      {"too deep",
       call_message(kKey, "save_server_ip",
                    {{"ip", "a"}, {"x", Json::parse(std::string(50, '[') + std::string(50, ']'))}}),
       kLauncher, kKey},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide(c.message, c.caller, c.key), kRefused) << c.what;
  }
  // One look after the loop is enough, because a save from any of the cases would have left the
  // file there.
  EXPECT_FALSE(fs::exists(address_file())) << "a refused call ran its command";
}

// The key stays the same throughout and only the caller's address changes, so having the key does
// not help once the view shows another page.
TEST_F(CallGateTest, FollowsTheDocumentThatTheViewShows) {
  const std::string save = call_message(kKey, "save_server_ip", {{"ip", "10.0.0.1"}});
  const std::string get = call_message(kKey, "get_server_ip", Json::object());
  // The launcher page, a server page after a navigation, the launcher again.
  EXPECT_EQ(decide(save, kLauncher), R"({"ok":null})");
  EXPECT_EQ(decide(call_message(kKey, "save_server_ip", {{"ip", "evil.example"}}), "http://127.0.0.7:8000/"), kRefused);
  EXPECT_EQ(decide(get, "http://127.0.0.7:8000/"), kRefused);
  // The refused save has not touched the address stored before it.
  EXPECT_EQ(stored(), "10.0.0.1");
  // The path, query and fragment of the caller play no part.
  for (const char* caller :
       {"morv://localhost/index.html#tabs", "morv://localhost", "morv://localhost/", "morv://localhost?x=1"}) {
    EXPECT_EQ(decide(get, caller), R"({"ok":"10.0.0.1"})") << caller;
  }
}

TEST_F(CallGateTest, AnswersKeyedCallsFromTheLauncherPageByTheContract) {
  const std::string missing =
      "invalid args `ip` for command `save_server_ip`: command save_server_ip missing required key ip";
  const std::string mistyped = "invalid args `ip` for command `save_server_ip`: invalid type: ";
  struct Case {
    std::string message;
    Json answer;
  };
  // These calls pass the gate, so the errors come from the command lookup or its arguments. Names
  // are case-sensitive and repeated in the error, which leaves two spaces for an empty one.
  // get_server_ip ignores its arguments. For save_server_ip an array, a string or no arguments at
  // all count as a missing key, while an `ip` of the wrong type is named with its value or kind.
  const Case cases[] = {
      {Json{{"token", kKey}, {"cmd", "get_server_ip"}}.dump(), Json{{"ok", ""}}},
      {Json{{"token", kKey}, {"cmd", "get_server_ip"}, {"args", nullptr}}.dump(), Json{{"ok", ""}}},
      {call_message(kKey, "get_server_ip", Json::object()), Json{{"ok", ""}}},
      {call_message(kKey, "get_server_ip", {{"ip", 5}}), Json{{"ok", ""}}},
      {call_message(kKey, "no_such_command", Json::object()), Json{{"error", "Command no_such_command not found"}}},
      {call_message(kKey, "Get_Server_Ip", Json::object()), Json{{"error", "Command Get_Server_Ip not found"}}},
      {call_message(kKey, "", Json::object()), Json{{"error", "Command  not found"}}},
      {call_message(kKey, "save_server_ip", Json::object()), Json{{"error", missing}}},
      {Json{{"token", kKey}, {"cmd", "save_server_ip"}}.dump(), Json{{"error", missing}}},
      {call_message(kKey, "save_server_ip", Json::array()), Json{{"error", missing}}},
      {call_message(kKey, "save_server_ip", "10.0.0.1"), Json{{"error", missing}}},
      {call_message(kKey, "save_server_ip", {{"IP", "10.0.0.1"}}), Json{{"error", missing}}},
      {call_message(kKey, "save_server_ip", {{"ip", 5}}), Json{{"error", mistyped + "integer `5`, expected a string"}}},
      {call_message(kKey, "save_server_ip", {{"ip", nullptr}}), Json{{"error", mistyped + "null, expected a string"}}},
      {call_message(kKey, "save_server_ip", {{"ip", true}}),
       Json{{"error", mistyped + "boolean `true`, expected a string"}}},
      {call_message(kKey, "save_server_ip", {{"ip", Json::array()}}),
       Json{{"error", mistyped + "sequence, expected a string"}}},
  };
  for (const auto& c : cases) {
    // Parsed before comparing, so the order of keys or the escaping in the answer does not matter.
    EXPECT_EQ(Json::parse(decide(c.message)), c.answer) << c.message;
  }
  EXPECT_FALSE(fs::exists(address_file())) << "a refused argument was stored";

  // An extra argument such as `port` is ignored, and letters outside ASCII reach the file as the
  // same UTF-8 bytes.
  EXPECT_EQ(decide(call_message(kKey, "save_server_ip", {{"ip", "serwer.zażółć"}, {"port", 8000}})), R"({"ok":null})");
  EXPECT_EQ(stored(), "serwer.zażółć");
  EXPECT_EQ(Json::parse(decide(call_message(kKey, "get_server_ip", Json::object()))), (Json{{"ok", "serwer.zażółć"}}));
}

TEST(AppOrigin, IsTheSchemeAndHostExactly) {
  // After the host the address may end or go on with "/", "?" or "#".
  for (const char* uri : {"morv://localhost", "morv://localhost/", "morv://localhost/index.html", "morv://localhost?q",
                          "morv://localhost#f"}) {
    EXPECT_TRUE(is_app_origin(uri)) << uri;
  }
  // A near match is not enough: a host one letter short, a dot, port or user part added, a leading
  // blank, or the origin wrapped in a blob: address.
  for (const char* uri :
       {"", "morv:", "morv://", "morv://localhos", "morv://localhost.", "morv://localhost:1/", "morv://localhost@evil/",
        "morv:localhost", "http://localhost/", "xmorv://localhost/", " morv://localhost/", "blob:morv://localhost/1"}) {
    EXPECT_FALSE(is_app_origin(uri)) << uri;
  }
}

TEST(AboutDocument, IsEveryAboutAddressButSrcdoc) {
  // The scheme matches in either case and may stand without a name. "about:srcdocs" counts because
  // only the exact name srcdoc is excluded.
  for (const char* uri :
       {"about:blank", "ABOUT:BLANK", "about:blank#top", "about:blank?x", "about:", "about:srcdocs", "about:version"}) {
    EXPECT_TRUE(is_about_document(uri)) << uri;
  }
  // A fragment does not turn srcdoc into another document, "about" without its colon is no such
  // address, and about:blank inside a server's path does not count.
  for (const char* uri : {"about:srcdoc", "about:srcdoc#x", "", "about", "data:text/html,x",
                          "http://127.0.0.1:8000/about:blank", "blob:http://127.0.0.1:8000/1", "morv://localhost/"}) {
    EXPECT_FALSE(is_about_document(uri)) << uri;
  }
}

}  // namespace
}  // namespace morv

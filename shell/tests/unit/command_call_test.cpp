/*
 * Checks the path of a command message from text to answer: parse_call turns the text into token,
 * command and args, CommandTable::call looks the command up and runs its handler, and
 * encode_answer turns the result back into text. The steps are tested apart, so no test here sends
 * one message through all three. The table tests share a fixture with three small handlers, one
 * that reads an argument, one that answers null and one that fails. Error texts are compared
 * whole, so a change of wording in the table or in string_arg shows up here.
 */
#include "command_call.h"

#include <gtest/gtest.h>

namespace morv {
namespace {

class CommandCallTest : public testing::Test {
 protected:
  CommandCallTest() {
    // An error from string_arg is handed on unchanged. The name "echo" is passed in because the
    // text of that error names the command.
    table_.add("echo", [](const AppContext&, const Json& args) -> Result<Json> {
      auto text = string_arg(args, "echo", "text");
      if (!text) return Error{text.error()};
      return Json(*text);
    });
    // A null value is still a success, which keeps a command with nothing to say apart from one
    // that failed.
    table_.add("nothing", [](const AppContext&, const Json&) -> Result<Json> { return Json(nullptr); });
    table_.add("fails",
               [](const AppContext&, const Json&) -> Result<Json> { return Error{"Permission denied (os error 13)"}; });
  }

  Result<Json> call(std::string_view name, const Json& args) { return table_.call(name, args, context_); }

  Environment environment_ = Environment::fixed({});
  // Members are initialised in the order they are declared, so environment_ has to stay above
  // context_, which is built from it.
  AppContext context_{app_settings(), environment_};
  CommandTable table_;
};

TEST_F(CommandCallTest, ResolvesWithTheValue) {
  // The extra key is ignored: a handler sees only the arguments it asks for.
  auto echoed = call("echo", Json{{"text", "192.168.1.5"}, {"extra", 1}});
  ASSERT_TRUE(echoed);
  EXPECT_EQ(*echoed, Json("192.168.1.5"));
  auto nothing = call("nothing", Json::object());
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->is_null());
}

TEST_F(CommandCallTest, RefusalsCarryTheirExactTexts) {
  struct Case {
    const char* name;
    Json args;
    const char* error;
  };
  // Command names and argument keys match by exact case, so "Echo" and "Text" count as missing.
  // Args that are an array give the same text as an object without the key. A wrong scalar is
  // quoted in the message, while a sequence or map is only named. The error of "fails" comes back
  // without the "invalid args" prefix, since that belongs to argument errors.
  const Case cases[] = {
      {"missing", Json::object(), "Command missing not found"},
      {"Echo", Json{{"text", "x"}}, "Command Echo not found"},
      {"echo", Json::object(), "invalid args `text` for command `echo`: command echo missing required key text"},
      {"echo", Json{{"Text", "x"}}, "invalid args `text` for command `echo`: command echo missing required key text"},
      {"echo", Json::array(), "invalid args `text` for command `echo`: command echo missing required key text"},
      {"echo", Json{{"text", 5}},
       "invalid args `text` for command `echo`: invalid type: integer `5`, expected a string"},
      {"echo", Json{{"text", -2}},
       "invalid args `text` for command `echo`: invalid type: integer `-2`, expected a string"},
      {"echo", Json{{"text", 1.5}},
       "invalid args `text` for command `echo`: invalid type: floating point `1.5`, expected a string"},
      {"echo", Json{{"text", nullptr}},
       "invalid args `text` for command `echo`: invalid type: null, expected a string"},
      {"echo", Json{{"text", true}},
       "invalid args `text` for command `echo`: invalid type: boolean `true`, expected a string"},
      {"echo", Json{{"text", Json::array({1})}},
       "invalid args `text` for command `echo`: invalid type: sequence, expected a string"},
      {"echo", Json{{"text", Json::object()}},
       "invalid args `text` for command `echo`: invalid type: map, expected a string"},
      {"fails", Json::object(), "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.name, c.args);
    // Stops the test here on an unexpected success, because the next line reads an error that
    // would not exist.
    ASSERT_FALSE(answer) << c.name << " " << c.args;
    EXPECT_EQ(answer.error(), c.error);
  }
}

TEST(ParseCall, DecodesTheMessageAndDefaultsTheArguments) {
  auto full = parse_call(R"({"token":"k","cmd":"save_server_ip","args":{"ip":"a"}})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->token, "k");
  EXPECT_EQ(full->command, "save_server_ip");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(full->args, (Json{{"ip", "a"}}));

  // Absent and null args both become an empty object, so a handler never gets null from these two
  // forms.
  for (const char* without_args : {R"({"token":"k","cmd":"c"})", R"({"token":"k","cmd":"c","args":null})"}) {
    auto call = parse_call(without_args);
    ASSERT_TRUE(call) << without_args;
    EXPECT_EQ(call->args, Json::object());
  }

  for (const char* malformed : {"", "{", "[]", "\"x\"", R"({"cmd":"c"})", R"({"token":"k"})",
                                R"({"token":1,"cmd":"c"})", R"({"token":"k","cmd":["c"]})"}) {
    EXPECT_FALSE(parse_call(malformed)) << malformed;
  }
}

// A call whose arguments hold `levels` levels of nesting; the message
// itself adds one.
std::string nested_call(std::size_t levels) {
  // The args object is the first level and the arrays fill the rest: levels = 3 gives {"a":[[]]},
  // four deep with the message. levels must be at least 1, or the unsigned subtraction wraps.
  const std::size_t arrays = levels - 1;
  return R"({"token":"k","cmd":"c","args":{"a":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}}";
}

// A call of exactly `size` bytes.
std::string call_of_size(std::size_t size) {
  const std::string head = R"({"token":"k","cmd":"save_server_ip","args":{"ip":")";
  const std::string tail = R"("}})";
  // head is 50 bytes and tail 3, so a size of 10'000 is filled with 9'947 letters. A size below 53
  // would wrap around.
  return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

TEST(ParseCall, RefusesMessagesOverTheSizeOrDepthBound) {
  // With the message's own level this is exactly kMaxCallDepth deep, the deepest that is accepted;
  // the next line goes one deeper.
  EXPECT_TRUE(parse_call(nested_call(kMaxCallDepth - 1)));
  EXPECT_FALSE(parse_call(nested_call(kMaxCallDepth)));
  // Deep in a few hundred bytes, and deep far past any stack.
  EXPECT_FALSE(parse_call(nested_call(200)));
  EXPECT_FALSE(parse_call(std::string(5'000'000, '[')));

  EXPECT_TRUE(parse_call(call_of_size(kMaxCallBytes)));
  EXPECT_FALSE(parse_call(call_of_size(kMaxCallBytes + 1)));
  // An address of some thousands of characters still travels whole.
  const std::string long_address = call_of_size(10'000);
  auto call = parse_call(long_address);
  ASSERT_TRUE(call);
  // Compared with a plain parse of the same text, to show that the address was not cut.
  EXPECT_EQ(call->args, Json::parse(long_address)["args"]);
}

TEST(EncodeAnswer, WrapsValueOrError) {
  EXPECT_EQ(encode_answer(Json("a\"b")), R"({"ok":"a\"b"})");
  EXPECT_EQ(encode_answer(Json(nullptr)), R"({"ok":null})");
  EXPECT_EQ(encode_answer(Error{"unknown path"}), R"({"error":"unknown path"})");
  // Bytes that are not UTF-8 cannot travel as JSON text; they are replaced.
  EXPECT_EQ(encode_answer(Json(std::string("a\xFF"))), "{\"ok\":\"a\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace morv

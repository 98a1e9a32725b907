/*
 * Carries a bridge call from text to answer: parse_call turns the message into a CallRequest,
 * CommandTable::call finds and runs the command, and encode_answer writes the outcome as JSON
 * text. Refusals travel as Error values in the same Result, so an unknown command reaches
 * encode_answer just as a command's own error does. parse_call checks only that the token is a
 * string; comparing it with the key is left to the caller and has to happen before the command
 * runs.
 */
#include "command_call.h"

#include <cstdint>

namespace morv {
namespace {

// Reads a JSON text without building it and stops at the first value nested
// deeper than the bound, so a deep text costs no more than its first levels.
class DepthBound final : public nlohmann::json_sax<Json> {
 public:
  explicit DepthBound(std::size_t max_depth) : max_depth_(max_depth) {}
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  // Returning false makes the parser stop at once. With a bound of 2, "[[1]]" passes, while "[[["
  // ends at its third bracket, whatever follows.
  bool start_object(std::size_t) override { return ++depth_ <= max_depth_; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return end(); }
  bool start_array(std::size_t) override { return ++depth_ <= max_depth_; }
  bool end_array() override { return end(); }
  // Malformed text also ends as false, so within_depth refuses both broken and overly deep input.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool end() {
    --depth_;
    return true;
  }

  std::size_t max_depth_;
  std::size_t depth_ = 0;
};

bool within_depth(std::string_view text, std::size_t max_depth) {
  DepthBound bound(max_depth);
  return Json::sax_parse(text, &bound);
}

}  // namespace

void CommandTable::add(std::string name, Command command) {
  // Adding a name a second time replaces the earlier command.
  commands_.insert_or_assign(std::move(name), std::move(command));
}

Result<Json> CommandTable::call(std::string_view name, const Json& args, const AppContext& context) const {
  // The map's transparent comparison lets a string_view be looked up without building a string
  // first.
  auto it = commands_.find(name);
  if (it == commands_.end()) return Error{"Command " + std::string(name) + " not found"};
  return it->second(context, args);
}

std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // The text may hold invalid UTF-8, on which a plain dump would throw; the bad bytes are
      // replaced instead.
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Result<std::string> string_arg(const Json& args, std::string_view command, std::string_view key) {
  auto refusal = [&](const std::string& reason) {
    return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + reason};
  };
  // Arguments that are not an object, such as an array, are reported like a missing key, because
  // parse_call does not check their type.
  auto it = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || it == args.end()) {
    return refusal("command " + std::string(command) + " missing required key " + std::string(key));
  }
  if (!it->is_string()) {
    return refusal("invalid type: " + describe_value(*it) + ", expected a string");
  }
  return it->get<std::string>();
}

Result<CallRequest> parse_call(std::string_view message) {
  // The size test is the cheapest and runs first, the depth scan next, and only a message that
  // passes both is built in memory.
  if (message.size() > kMaxCallBytes || !within_depth(message, kMaxCallDepth)) return Error{"malformed command call"};
  // With exceptions off, a failed parse gives a discarded value, which the next line tests for.
  Json parsed = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return Error{"malformed command call"};
  auto token = parsed.find("token");
  auto command = parsed.find("cmd");
  if (token == parsed.end() || !token->is_string() || command == parsed.end() || !command->is_string()) {
    return Error{"malformed command call"};
  }
  CallRequest request{token->get<std::string>(), command->get<std::string>(), Json::object()};
  if (auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) {
    request.args = std::move(*args);
  }
  return request;
}

std::string encode_answer(const Result<Json>& answer) {
  Json reply = answer ? Json{{"ok", answer.value()}} : Json{{"error", answer.error()}};
  // Invalid UTF-8 in a text is replaced rather than failing the whole answer.
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace morv

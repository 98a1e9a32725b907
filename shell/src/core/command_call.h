#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_settings.h"
#include "environment.h"
#include "result.h"

namespace morv {

using Json = nlohmann::json;

// What the shell hands to every command besides the page's arguments.
struct AppContext {
  const AppSettings& settings;
  const Environment& environment;
};

using Command = std::function<Result<Json>(const AppContext&, const Json& args)>;

// Command name to command, matched exactly.
class CommandTable {
 public:
  void add(std::string name, Command command);
  // Runs the named command; an unknown name is refused before anything runs.
  Result<Json> call(std::string_view name, const Json& args, const AppContext& context) const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// Takes the text argument `key` of `command` from the argument object, or
// the refusal text that the page receives when it is missing or mistyped.
Result<std::string> string_arg(const Json& args, std::string_view command, std::string_view key);

// A short human description of a JSON value, used in type refusals.
std::string describe_value(const Json& value);

// One call as the bridge carries it: {"token": ..., "cmd": ..., "args": {...}}.
struct CallRequest {
  std::string token;
  std::string command;
  Json args;
};

// The launcher's own calls take a few hundred bytes and two levels of
// nesting. Anything much larger is refused before it is parsed: the call
// gate sees a message before it knows whether the launcher page sent it,
// and parsing millions of bytes or levels would hold up the window.
inline constexpr std::size_t kMaxCallBytes = std::size_t{64} * 1024;
inline constexpr std::size_t kMaxCallDepth = 8;

// Decodes a call message. An absent or null argument object becomes {}.
// A message over kMaxCallBytes, or nested deeper than kMaxCallDepth, is
// malformed.
Result<CallRequest> parse_call(std::string_view message);

// Encodes an answer for the page: {"ok": value} or {"error": text}.
std::string encode_answer(const Result<Json>& answer);

}  // namespace morv

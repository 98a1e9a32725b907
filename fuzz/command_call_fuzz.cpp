// Decoding of a command call message and of its text argument, and the
// gate that decides a whole call message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "call_gate.h"
#include "command_call.h"

namespace {

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

// Answers with its argument, so that an answered call shows in the reply.
const morv::CommandTable& commands() {
  static const morv::CommandTable table = [] {
    morv::CommandTable t;
    t.add("echo", [](const morv::AppContext&, const morv::Json& args) -> morv::Result<morv::Json> {
      auto text = morv::string_arg(args, "echo", "text");
      if (!text) return morv::Error{text.error()};
      return morv::Json(*text);
    });
    return t;
  }();
  return table;
}

// Whatever the message, the gate answers JSON, refuses it from any other
// document, and answers it from the launcher page only when it carries
// the key.
void check_gate(std::string_view message) {
  static const morv::AppSettings settings{};
  static const morv::Environment environment = morv::Environment::fixed({});
  const morv::AppContext context{settings, environment};
  const std::string refused = morv::encode_answer(morv::Error{std::string(morv::kCallRefused)});

  for (std::string_view caller : {"http://127.0.0.1:8000/", "about:blank", "morv://localhost.x/"}) {
    if (morv::decide_call(message, kKey, caller, commands(), context) != refused) std::abort();
  }
  if (morv::decide_call(message, "", "morv://localhost/index.html", commands(), context) != refused) std::abort();

  const std::string answer = morv::decide_call(message, kKey, "morv://localhost/index.html", commands(), context);
  if (morv::Json::parse(answer, nullptr, false).is_discarded()) std::abort();
  morv::Result<morv::CallRequest> call = morv::parse_call(message);
  const bool keyed = call && call->token == kKey;
  if (keyed != (answer != refused)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  check_gate(message);

  morv::Result<morv::CallRequest> call = morv::parse_call(message);
  if (!call) {
    if (call.error() != "malformed command call") std::abort();
    return 0;
  }
  for (std::string_view key : {"ip", "", "token"}) {
    morv::Result<std::string> arg = morv::string_arg(call->args, call->command, key);
    if (arg) {
      if (!call->args.is_object() || !call->args.at(std::string(key)).is_string()) std::abort();
      if (call->args.at(std::string(key)).get<std::string>() != *arg) std::abort();
    } else {
      const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + call->command + "`: ";
      if (!arg.error().starts_with(prefix)) std::abort();
    }
    // Whatever the page sent, the answer going back must be JSON.
    const std::string answer =
        arg ? morv::encode_answer(morv::Json(*arg)) : morv::encode_answer(morv::Error{arg.error()});
    if (morv::Json::parse(answer, nullptr, false).is_discarded()) std::abort();
  }
  // The description of any value must be printable as JSON text as well.
  const std::string description = morv::describe_value(call->args);
  if (morv::Json::parse(morv::encode_answer(morv::Error{description}), nullptr, false).is_discarded()) {
    std::abort();
  }
  return 0;
}

// Decoding of a command call message and of its text argument.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "command_call.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);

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
    const std::string answer = arg ? morv::encode_answer(morv::Json(*arg))
                                   : morv::encode_answer(morv::Error{arg.error()});
    if (morv::Json::parse(answer, nullptr, false).is_discarded()) std::abort();
  }
  // The description of any value must be printable as JSON text as well.
  const std::string description = morv::describe_value(call->args);
  if (morv::Json::parse(morv::encode_answer(morv::Error{description}), nullptr, false).is_discarded()) {
    std::abort();
  }
  return 0;
}

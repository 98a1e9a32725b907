#include "call_gate.h"

#include "app_origin.h"

namespace morv {
namespace {

// Compares without an early exit, so timing tells nothing about the key.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace

std::string decide_call(std::string_view message, std::string_view key, std::string_view caller_uri,
                        const CommandTable& commands, const AppContext& context) {
  std::string refused = encode_answer(Error{std::string(kCallRefused)});
  Result<CallRequest> request = parse_call(message);
  if (!request) return refused;
  // A call without the key comes from a document that never got the bridge.
  if (key.empty() || !same_key(request->token, key)) return refused;
  // The key alone is not enough: the view must still show the launcher page.
  if (!is_app_origin(caller_uri)) return refused;
  return encode_answer(commands.call(request->command, request->args, context));
}

}  // namespace morv

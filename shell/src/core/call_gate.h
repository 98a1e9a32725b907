#pragma once

#include <string>
#include <string_view>

#include "command_call.h"
#include "shell_channel.h"

namespace morv {

// Decides one call message of the bridge and returns the encoded answer.
// In this order: the message must parse as a call; its token must be
// `key` (which must not be empty); `caller_uri`, the address of the
// document that the message can have come from, must be of the
// app-private origin; only then does the command run. Every failure of the
// first three steps is answered {"error": "call refused"} and runs nothing.
std::string decide_call(std::string_view message, std::string_view key, std::string_view caller_uri,
                        const CommandTable& commands, const AppContext& context);

}  // namespace morv

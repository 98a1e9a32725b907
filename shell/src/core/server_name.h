#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morv {

// The host name that a stored server address makes the engine look up, in
// the form its URLs carry (ASCII, lower case), so that an early lookup is
// the one that the first frame's request finds. None for an empty address,
// an IP address (nothing to look up) and text that is no host name.
std::optional<std::string> server_name_to_resolve(std::string_view stored_address);

// The port on which the launcher page frames the server.
inline constexpr std::string_view kServerPort = "8000";

}  // namespace morv

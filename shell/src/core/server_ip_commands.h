#pragma once

#include "command_call.h"

namespace morv {

// Adds get_server_ip and save_server_ip to the shell's command table.
void register_server_ip_commands(CommandTable& table);

}  // namespace morv

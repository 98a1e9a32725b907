#pragma once

#include <memory>

#include "module.h"

namespace morv {

// Carries the calls between the launcher page and the view
// (kShellCallMessage, kPageCallMessage, kPreconnectMessage).
std::unique_ptr<ModuleFeature> make_shell_channel(WebProcessModule& module);

}  // namespace morv

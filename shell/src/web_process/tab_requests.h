#pragma once

#include <memory>

#include "module.h"

namespace morv {

// Reloads a tab frame, or prints its page, when the launcher page asks.
std::unique_ptr<ModuleFeature> make_tab_requests(WebProcessModule& module);

}  // namespace morv

#pragma once

#include <memory>

#include "module.h"

namespace morv {

// The tab frames' own document loads: each new document's address and
// each redirect to the launcher page, each load's request to the UI
// process (only those can fail a tab), and the first load of a tab that a
// page opened sent with that page's Referer.
std::unique_ptr<ModuleFeature> make_tab_loads(WebProcessModule& module);

}  // namespace morv

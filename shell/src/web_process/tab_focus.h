#pragma once

#include <memory>

#include "module.h"

namespace morv {

// Keeps the focused element of each tab's page while the tab is hidden,
// and gives a tab page's `autofocus` field the focus.
std::unique_ptr<ModuleFeature> make_tab_focus(WebProcessModule& module);

}  // namespace morv

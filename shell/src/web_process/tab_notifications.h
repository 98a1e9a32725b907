#pragma once

#include <memory>

#include "module.h"

namespace morv {

// The shell's `Notification` in the server's documents below the tab
// frames; tells the view which tab each notification comes from
// (kTabNotificationMessage).
std::unique_ptr<ModuleFeature> make_tab_notifications(WebProcessModule& module);

}  // namespace morv

#pragma once

#include <memory>

#include "module.h"

namespace morv {

// Paces the dialogs of the tabs' pages and of popups, and tells the
// launcher view which tab each of its dialogs is for (kPageDialogMessage).
std::unique_ptr<ModuleFeature> make_page_dialogs(WebProcessModule& module);

}  // namespace morv

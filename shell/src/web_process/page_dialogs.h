#pragma once

#include <webkit2/webkit-web-extension.h>

namespace morv {

// Paces the dialogs of the tabs' pages and of popups, and tells the
// launcher view (`launcher_id`) which tab each of its dialogs is for
// (kPageDialogMessage).
void pace_page_dialogs(WebKitWebExtension* extension, guint64 launcher_id);

}  // namespace morv

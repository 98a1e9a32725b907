#pragma once

#include <webkit2/webkit-web-extension.h>

namespace morv {

// Tells the view which tab each notification of the tabs' pages comes
// from (kTabNotificationMessage), for the launcher page `page_id`.
void watch_tab_notifications(WebKitWebExtension* extension, guint64 page_id);

}  // namespace morv

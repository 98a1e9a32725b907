#pragma once

#include <webkit2/webkit-web-extension.h>

namespace morv {

// Closes tabs of the launcher page `page_id` through their pages'
// leave-page question when the page asks, and answers the view's question
// which tabs' pages would ask before the window closes (kLeaveCheckMessage).
void watch_tab_closing(WebKitWebExtension* extension, guint64 page_id);

}  // namespace morv

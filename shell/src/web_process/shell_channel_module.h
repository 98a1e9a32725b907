#pragma once

#include <webkit2/webkit-web-extension.h>

namespace morv {

// Carries the calls between the launcher page of `page_id` and the view
// (kShellCallMessage, kPageCallMessage, kPreconnectMessage).
void open_shell_channel(WebKitWebExtension* extension, guint64 page_id);

}  // namespace morv

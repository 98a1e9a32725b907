#pragma once

#include <webkit2/webkit-web-extension.h>

namespace morv {

// Refuses the location, the camera and the microphone, in the page itself,
// to every document below the launcher page `page_id` that is not of the
// server's origin, so that only the server's documents can bring up the
// view's question.
void refuse_permissions_outside_server(WebKitWebExtension* extension, guint64 page_id);

}  // namespace morv

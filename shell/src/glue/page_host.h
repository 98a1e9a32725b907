#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "app_origin.h"

namespace morv {

// Serves the embedded page files on the app-private scheme of `context`.
void register_page_host(WebKitWebContext* context);

// Starts the first load of the launcher page in `view`. The engine is
// handed the page itself, at the launcher's address: a request through the
// scheme would wait for this thread's turns (the answer's type guessed, its
// stream read in parts) while the window is still being built. Later loads
// (reloads, a recovery after a crash) go through the scheme.
void load_launcher_page(WebKitWebView* view);

// The embedded page file under `path` (such as "/index.html"), if any.
std::optional<std::string_view> embedded_page_file(const std::string& path);

// The embedded script of the shell named `file` (such as "bridge.js"), if any.
std::optional<std::string_view> embedded_shell_script(std::string_view file);

}  // namespace morv

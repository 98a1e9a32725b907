#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "app_origin.h"

namespace morv {

// Serves the embedded page files on the app-private scheme of `context`.
void register_page_host(WebKitWebContext* context);

// The embedded page file under `path` (such as "/index.html"), if any.
std::optional<std::string_view> embedded_page_file(const std::string& path);

// The embedded script of the shell named `file` (such as "bridge.js"), if any.
std::optional<std::string_view> embedded_shell_script(std::string_view file);

}  // namespace morv

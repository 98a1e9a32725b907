#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace morv {

// The app-private origin: a scheme that only this program answers.
inline constexpr std::string_view kAppScheme = "morv";
inline constexpr std::string_view kAppOrigin = "morv://localhost";
inline constexpr std::string_view kLauncherUrl = "morv://localhost/index.html";

// True when `uri` is a document of the app-private origin.
bool is_app_origin(std::string_view uri);

// Serves the embedded page files on the app-private scheme of `context`.
void register_page_host(WebKitWebContext* context);

// The embedded page file under `path` (such as "/index.html"), if any.
std::optional<std::string_view> embedded_page_file(const std::string& path);

// The embedded bridge script.
std::string embedded_bridge_script();

}  // namespace morv

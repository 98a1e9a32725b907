#pragma once

#include <string_view>

namespace morv {

// The app-private origin: a scheme that only this program answers.
inline constexpr std::string_view kAppScheme = "morv";
inline constexpr std::string_view kAppOrigin = "morv://localhost";
inline constexpr std::string_view kLauncherUrl = "morv://localhost/index.html";

// True when `uri` is a document of the app-private origin. (Inline: the
// shell's web-process module uses it without the core library.)
inline bool is_app_origin(std::string_view uri) {
  const std::string_view origin = kAppOrigin;
  // The origin must end where the host ends: "morv://localhost.example"
  // and "morv://localhost:1" are other origins.
  return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/' ||
                                     uri[origin.size()] == '?' || uri[origin.size()] == '#');
}

// True when `uri` is an about: document other than about:srcdoc. Such a
// document loads without a response, so no response decision ever sees it.
bool is_about_document(std::string_view uri);

}  // namespace morv

#include "link_policy.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace morv {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view scheme = url.substr(0, colon);
  const bool valid = std::all_of(scheme.begin(), scheme.end(),
                                 [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
  return valid ? lower(std::string(scheme)) : std::string();
}

}  // namespace

std::string web_origin(std::string_view url) {
  const std::string scheme = scheme_of(url);
  if (scheme != "http" && scheme != "https") return {};
  const std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return {};
  const char* host = g_uri_get_host(uri);
  std::string origin;
  if (host && *host) {
    origin.append(scheme).append("://").append(lower(host));
    const int port = g_uri_get_port(uri);
    const int default_port = scheme == "https" ? 443 : 80;
    if (port > 0 && port != default_port) origin.append(":").append(std::to_string(port));
  }
  g_uri_unref(uri);
  return origin;
}

LinkAction classify_link(std::string_view url, std::string_view base_url) {
  const std::string scheme = scheme_of(url);
  if (scheme == "mailto" || scheme == "tel") return LinkAction::kOpenWithSystem;
  const std::string origin = web_origin(url);
  if (origin.empty()) return LinkAction::kRefuse;
  const std::string server = web_origin(base_url);
  if (!server.empty() && origin == server) return LinkAction::kOpenTab;
  return LinkAction::kOpenInBrowser;
}

}  // namespace morv

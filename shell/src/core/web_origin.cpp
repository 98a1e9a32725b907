/*
 * Reduces an address to its origin by letting GLib parse it and joining scheme, host and port
 * again; path, query and user name are dropped.
 */
#include "web_origin.h"

#include <glib.h>

#include <memory>

#include "gobject_ptr.h"

namespace morv {
namespace {

struct GUriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

}  // namespace

std::string http_origin(std::string_view uri) {
  const std::string text(uri);
  std::unique_ptr<GUri, GUriUnref> parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!parsed) return {};
  // GLib gives the scheme in lower case already.
  const std::string scheme = g_uri_get_scheme(parsed.get());
  const char* host = g_uri_get_host(parsed.get());
  if ((scheme != "http" && scheme != "https") || !host || !*host) return {};
  GCharPtr lower(g_ascii_strdown(host, -1));
  std::string name = lower.get();
  // GLib hands out an IPv6 host without brackets, so a colon marks one: "::1" becomes "[::1]".
  if (name.find(':') != std::string::npos) name = "[" + name + "]";
  const int port = g_uri_get_port(parsed.get());
  const int own_port = scheme == "http" ? 80 : 443;
  std::string origin = scheme + "://" + name;
  if (port >= 0 && port != own_port) origin += ":" + std::to_string(port);
  return origin;
}

}  // namespace morv

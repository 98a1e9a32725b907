/*
 * Maps a request URL to an embedded file and its content type. resolve_asset gets the path from
 * request_path, tries it under several names through the caller's lookup, and has content_type_for
 * label the bytes it found. Nothing is kept between requests, and the body is copied into the
 * response.
 */
#include "asset_request.h"

#include <gio/gio.h>

#include <memory>

#include "utf8.h"

namespace morv {
namespace {

// The -1 for a character that is no hex digit lets percent_decode leave a broken escape in place.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

struct GFreeDeleter {
  void operator()(gchar* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

bool is_generic(const gchar* type) {
  return g_content_type_equals(type, "application/octet-stream") || g_content_type_equals(type, "text/plain");
}

std::string mime_of(const gchar* type) {
  GCharPtr mime(g_content_type_get_mime_type(type));
  return mime ? std::string(mime.get()) : std::string("application/octet-stream");
}

}  // namespace

std::string request_path(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  // Drop "scheme://host"; an authority-less URL keeps what follows the scheme.
  if (auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
    url.remove_prefix(scheme_end + 3);
    auto path_start = url.find('/');
    url = path_start == std::string_view::npos ? std::string_view{} : url.substr(path_start);
  } else if (auto colon = url.find(':'); colon != std::string_view::npos) {
    url.remove_prefix(colon + 1);
  }
  if (!url.empty() && url.back() == '/') url.remove_suffix(1);
  std::string path = to_valid_utf8(percent_decode(url));
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

std::string content_type_for(std::string_view path, std::string_view body) {
  gboolean uncertain = FALSE;
  GCharPtr by_content(
      g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(body.data()), body.size(), &uncertain));
  // A generic guess says too little about the bytes, so the name gets its chance before it is
  // used.
  if (!uncertain && !is_generic(by_content.get())) return mime_of(by_content.get());

  // GLib needs a terminated string, which a string_view does not promise.
  const std::string name(path);
  gboolean name_uncertain = FALSE;
  GCharPtr by_name(g_content_type_guess(name.c_str(), nullptr, 0, &name_uncertain));
  if (!name_uncertain) return mime_of(by_name.get());
  return mime_of(by_content.get());
}

AssetResponse resolve_asset(std::string_view url, const AssetLookup& lookup) {
  const std::string path = request_path(url);
  auto rooted = [](const std::string& p) { return p.starts_with('/') ? p : "/" + p; };
  // For "docs" the lookups are "/docs", "/docs.html", "/docs/index.html" and "/index.html", and
  // the first hit wins. The 500 below is thus reached only when the lookup has no "/index.html"
  // either.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    if (auto body = lookup(rooted(candidate))) {
      return AssetResponse{200, content_type_for(path, *body), std::string(*body)};
    }
  }
  return AssetResponse{500, "text/plain", "asset not found: " + path};
}

}  // namespace morv

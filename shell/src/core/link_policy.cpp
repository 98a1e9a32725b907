/*
 * Decides from a link's scheme and origin where it opens, and rebuilds mailto: and tel: links
 * before they leave the shell. Both classify_link() and system_link() start from scheme_of(),
 * while web_origin() brings the link and the server's address to one form that can be compared as
 * text. The rebuilding splits a link at its raw separators first and only then decodes and encodes
 * each piece, so an encoded separator stays data inside its piece.
 */
#include "link_policy.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace morv {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  // Without a colon, or with one in first place, there is no scheme. A relative address such as
  // "/a:b" gives none either, because "/" may not stand in a scheme.
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view scheme = url.substr(0, colon);
  const bool valid = std::all_of(scheme.begin(), scheme.end(),
                                 [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
  return valid ? lower(std::string(scheme)) : std::string();
}

// The percent-decoded text, or nullopt when its escapes are broken or
// decode to a NUL.
std::optional<std::string> decoded(std::string_view text) {
  const std::string owned(text);
  char* plain = g_uri_unescape_segment(owned.data(), owned.data() + owned.size(), nullptr);
  if (!plain) return std::nullopt;
  std::string result(plain);
  g_free(plain);
  return result;
}

// `text` percent-encoded, everything but unreserved characters and `allowed`.
std::string encoded(const std::string& text, const char* allowed) {
  // FALSE has bytes outside ASCII escaped too, so the result is plain ASCII.
  char* escaped = g_uri_escape_string(text.c_str(), allowed, FALSE);
  std::string result(escaped);
  g_free(escaped);
  return result;
}

// Pieces of `text` between `separator`s.
std::vector<std::string_view> split(std::string_view text, char separator) {
  // Empty pieces are kept: "a&&b" gives "a", "" and "b", and an empty text gives one empty piece.
  // The pieces are views into `text` and must not outlive it.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Characters that may stay as they are in an address list.
constexpr const char* kAddressCharacters = "@,+";

std::string mail_link(std::string_view rest) {
  // The fragment goes first, so that a "?" inside it is not taken for the start of the fields.
  rest = rest.substr(0, rest.find('#'));
  const auto question = rest.find('?');
  std::string link = "mailto:";
  // Addresses that cannot be decoded are left out, but the fields after them are still read.
  if (auto addresses = decoded(rest.substr(0, question))) link += encoded(*addresses, kAddressCharacters);
  if (question == std::string_view::npos) return link;
  // Stays "?" until a field has been kept, so skipped fields leave no stray separator. For
  // example, "attach=f&Subject=A%26B" becomes "?subject=A%26B".
  char separator = '?';
  for (std::string_view field : split(rest.substr(question + 1), '&')) {
    const auto equals = field.find('=');
    if (equals == std::string_view::npos) continue;
    // The key is compared without decoding, so one spelled with escapes matches no known field and
    // is dropped.
    const std::string key = lower(std::string(field.substr(0, equals)));
    if (key != "to" && key != "cc" && key != "bcc" && key != "subject" && key != "body") continue;
    const auto value = decoded(field.substr(equals + 1));
    if (!value || value->empty()) continue;
    const bool addresses = key == "to" || key == "cc" || key == "bcc";
    link.append(1, separator).append(key).append("=").append(encoded(*value, addresses ? kAddressCharacters : ""));
    separator = '&';
  }
  return link;
}

std::optional<std::string> phone_link(std::string_view rest) {
  // Cut at the raw characters before decoding: parameters such as ";ext=5" go, while an escaped
  // "#" stays part of the number. Thus "+48%20123%23;ext=5" decodes to "+48 123#", loses its space
  // in the loop and leaves as "tel:+48123%23".
  const auto number = decoded(rest.substr(0, rest.find_first_of(";?#")));
  if (!number) return std::nullopt;
  std::string kept;
  bool digit = false;
  for (char c : *number) {
    if (std::isdigit(static_cast<unsigned char>(c))) digit = true;
    if (std::isdigit(static_cast<unsigned char>(c)) || std::string_view("+-.()*#").find(c) != std::string_view::npos) {
      kept += c;
    }
  }
  if (!digit) return std::nullopt;
  return "tel:" + encoded(kept, "+-.()*");
}

}  // namespace

std::optional<std::string> system_link(std::string_view url) {
  const std::string scheme = scheme_of(url);
  if (scheme.empty()) return std::nullopt;
  // Lowering the case keeps the length, so the scheme's size also fits the original text; the 1
  // skips the colon.
  const std::string_view rest = url.substr(scheme.size() + 1);
  if (scheme == "mailto") return mail_link(rest);
  if (scheme == "tel") return phone_link(rest);
  return std::nullopt;
}

std::string web_origin(std::string_view url) {
  const std::string scheme = scheme_of(url);
  if (scheme != "http" && scheme != "https") return {};
  const std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return {};
  // The host comes without any user name written before it, so that part never enters the origin.
  // The string belongs to `uri` and is copied before the unref below.
  const char* host = g_uri_get_host(uri);
  std::string origin;
  if (host && *host) {
    origin.append(scheme).append("://").append(lower(host));
    const int port = g_uri_get_port(uri);
    const int default_port = scheme == "https" ? 443 : 80;
    // The port is -1 when the address names none. Port 80 is dropped for http but kept for https,
    // so both spellings of a default port compare equal.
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
  // Scheme, host and port must all agree: an https link to the host of an http server opens in the
  // browser.
  if (!server.empty() && origin == server) return LinkAction::kOpenTab;
  return LinkAction::kOpenInBrowser;
}

}  // namespace morv

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morv {

// Where a link that asks for a new window goes.
enum class LinkAction {
  kOpenTab,         // a page of the server: a new workspace tab
  kOpenInBrowser,   // another web site: the user's default browser
  kOpenWithSystem,  // mailto: and tel:, the system's handler
  kRefuse,          // anything else: nothing opens
};

LinkAction classify_link(std::string_view url, std::string_view base_url);

// The link that leaves for the system's mail or phone program in place of a
// mailto: or tel: link, rebuilt from what such a link is meant to carry:
// for mailto: the addresses and the fields to, cc, bcc, subject and body
// (keys in any case; everything else, such as attach=, is left out, since
// some mail programs attach the file it names); for tel: the number alone.
// Values are decoded and encoded again, so nothing rides along in their
// encoding. Nullopt for a tel: link without a digit and for other schemes.
std::optional<std::string> system_link(std::string_view url);

// True when `uri` is an http or https address. (Inline: the shell's
// web-process module uses it without the core library.)
inline bool is_web_uri(std::string_view uri) { return uri.starts_with("http://") || uri.starts_with("https://"); }

// True when `text` may stand as an HTTP header's value as it is: not empty,
// printable ASCII only (a URL as the engine writes it). (Inline, as above.)
inline bool is_header_value(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

// "scheme://host[:port]" of an http or https URL, lower case, default port
// left out; empty when the URL has no such origin.
std::string web_origin(std::string_view url);

}  // namespace morv

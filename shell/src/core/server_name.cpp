/*
 * Trims a stored address and turns it into the lower-case ASCII name to look up, giving none as
 * soon as a step finds no usable name.
 */
#include "server_name.h"

#include <glib.h>

#include "gobject_ptr.h"

namespace morv {

std::optional<std::string> server_name_to_resolve(std::string_view stored_address) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = stored_address.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  const std::string trimmed(stored_address.substr(first, stored_address.find_last_not_of(kSpace) - first + 1));
  if (g_hostname_is_ip_address(trimmed.c_str())) return std::nullopt;
  GCharPtr ascii(g_hostname_to_ascii(trimmed.c_str()));
  if (!ascii) return std::nullopt;
  std::string name = ascii.get();
  for (char& c : name) {
    c = g_ascii_tolower(c);
    // A port or path ends here, since ':' and '/' are not accepted: "host:8000" gives none.
    if (!g_ascii_isalnum(c) && c != '-' && c != '.') return std::nullopt;
  }
  if (name.empty() || name.front() == '.' || name.find("..") != std::string::npos) return std::nullopt;
  return name;
}

}  // namespace morv

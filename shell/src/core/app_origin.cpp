#include "app_origin.h"

#include <glib.h>

namespace morv {

bool is_about_document(std::string_view uri) {
  constexpr std::string_view scheme = "about:";
  if (uri.size() < scheme.size() || g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) != 0) {
    return false;
  }
  const std::string_view rest = uri.substr(scheme.size());
  // A srcdoc frame's own document; no top frame can be sent to it.
  return !(rest.starts_with("srcdoc") && (rest.size() == 6 || rest[6] == '?' || rest[6] == '#'));
}

}  // namespace morv

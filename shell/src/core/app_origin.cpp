#include "app_origin.h"

namespace morv {

bool is_app_origin(std::string_view uri) {
  const std::string_view origin = kAppOrigin;
  // The origin must end where the host ends: "morv://localhost.example"
  // and "morv://localhost:1" are other origins.
  return uri.starts_with(origin) &&
         (uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
          uri[origin.size()] == '#');
}

}  // namespace morv

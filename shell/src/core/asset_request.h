#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morv {

// The embedded file under an exact path such as "/index.html", if any.
using AssetLookup = std::function<std::optional<std::string_view>(const std::string& path)>;

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
};

// The path of a request URL of the app-private origin, ready for lookup:
// query and fragment cut, one trailing "/" dropped, percent-decoded, and
// "index.html" for an empty path.
std::string request_path(std::string_view url);

// Answers a request from the embedded files, falling back to the page.
AssetResponse resolve_asset(std::string_view url, const AssetLookup& lookup);

// The content type of a file: what its bytes show, else its extension's.
std::string content_type_for(std::string_view path, std::string_view body);

}  // namespace morv

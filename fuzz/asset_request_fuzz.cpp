// Request-path resolution of the app-private origin under arbitrary URLs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "asset_request.h"
#include "utf8.h"

namespace {

const std::map<std::string, std::string, std::less<>>& files() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"/index.html", "<!DOCTYPE html><html><head><title>t</title></head><body></body></html>"},
      {"/app/index.html", "<!DOCTYPE html><p>app</p>"},
      {"/style.css", "body { margin: 0 }"},
  };
  return table;
}

std::optional<std::string_view> lookup(const std::string& path) {
  if (auto it = files().find(path); it != files().end()) return std::string_view(it->second);
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);

  const std::string path = morv::request_path(url);
  // The path is looked up by its text, so it must be valid UTF-8. It may be
  // empty ("//" loses both slashes); the "/index.html" step then finds the page.
  if (!morv::is_valid_utf8(path)) std::abort();

  // With "/index.html" in the table every request finds a file.
  const morv::AssetResponse answer = morv::resolve_asset(url, lookup);
  if (answer.status != 200 || answer.content_type.empty()) std::abort();
  bool known = false;
  for (const auto& entry : files()) known = known || entry.second == answer.body;
  if (!known) std::abort();
  return 0;
}

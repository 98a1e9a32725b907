// Inputs that the fuzz targets under fuzz/ turned up, kept so that they stay
// answered the way they are now.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "asset_request.h"

namespace morv {
namespace {

// "//" loses both slashes: one as the trailing "/", one as the leading one.
// The empty path that is left must still reach the page, through the
// "/index.html" step, and never the "asset not found" answer.
TEST(FuzzRegressions, PathOfOnlySlashesServesThePage) {
  const std::map<std::string, std::string> files{{"/index.html", "<!DOCTYPE html><html></html>"}};
  const AssetLookup lookup = [&](const std::string& path) -> std::optional<std::string_view> {
    if (auto it = files.find(path); it != files.end()) return std::string_view(it->second);
    return std::nullopt;
  };
  for (const char* url : {"//", "morv://localhost//", "morv://localhost//?x#y"}) {
    EXPECT_EQ(request_path(url), "") << url;
    const AssetResponse answer = resolve_asset(url, lookup);
    EXPECT_EQ(answer.status, 200) << url;
    EXPECT_EQ(answer.content_type, "text/html") << url;
    EXPECT_EQ(answer.body, files.at("/index.html")) << url;
  }
}

}  // namespace
}  // namespace morv

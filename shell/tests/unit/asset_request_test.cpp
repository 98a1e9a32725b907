#include "asset_request.h"

#include <gtest/gtest.h>

#include <map>

namespace morv {
namespace {

const std::string kPage = "<!DOCTYPE html>\n<html lang=\"pl\"><head><title>t</title></head><body></body></html>\n";

// A table like the embedded one, plus a few files that show the fall-backs.
AssetLookup table(std::map<std::string, std::string> files) {
  // The function owns the files, and the views it returns point into its own map, so it must
  // outlive them.
  return [files = std::move(files)](const std::string& path) -> std::optional<std::string_view> {
    if (auto it = files.find(path); it != files.end()) return std::string_view(it->second);
    return std::nullopt;
  };
}

struct PathCase {
  const char* url;
  const char* path;
};

TEST(RequestPath, CutsDecodesAndDefaults) {
  // The query and fragment are cut off, one slash is dropped at each end, and an empty rest
  // becomes index.html. Broken escapes such as "%4" stay as written, while the stray byte from
  // "%ff" becomes the three-byte replacement character.
  const PathCase cases[] = {
      {"morv://localhost", "index.html"},
      {"morv://localhost/", "index.html"},
      {"morv://localhost/index.html", "index.html"},
      {"morv://localhost/index.html?x=1#top", "index.html"},
      {"morv://localhost/index.html#a?b", "index.html"},
      {"morv://localhost/?q", "index.html"},
      {"morv://localhost/index", "index"},
      {"morv://localhost/dir/", "dir"},
      {"morv://localhost/%69ndex.html", "index.html"},
      {"morv://localhost/a%20b", "a b"},
      {"morv://localhost/%zz", "%zz"},
      {"morv://localhost/%4", "%4"},
      {"morv://localhost/%ff", "\xEF\xBF\xBD"},
      {"morv://localhost/%C3%B3", "\xC3\xB3"},
      {"morv://localhost//twice", "/twice"},
  };
  for (const auto& c : cases) EXPECT_EQ(request_path(c.url), c.path) << c.url;
}

struct ServeCase {
  const char* url;
  int status;
  const char* type;
  const char* body_of;  // which file's bytes are served
};

TEST(ResolveAsset, FindsFilesAndFallsBackToThePage) {
  const std::map<std::string, std::string> files{
      {"/index.html", kPage},
      {"/docs/index.html", "<!DOCTYPE html><html><body>docs</body></html>"},
      {"/about.html", "<!DOCTYPE html><html><body>about</body></html>"},
      {"/style.css", "body { color: red; }\n"},
      {"/app.js", "console.log('x');\n"},
  };
  const auto lookup = table(files);
  // "about" is found as /about.html and "docs" as /docs/index.html. Names are case-sensitive, so
  // "Index.html" matches nothing and gets the start page, as does the absent image, with type
  // text/html.
  const ServeCase cases[] = {
      {"morv://localhost", 200, "text/html", "/index.html"},
      {"morv://localhost/", 200, "text/html", "/index.html"},
      {"morv://localhost/index.html?x#y", 200, "text/html", "/index.html"},
      {"morv://localhost/index", 200, "text/html", "/index.html"},
      {"morv://localhost/about", 200, "text/html", "/about.html"},
      {"morv://localhost/docs", 200, "text/html", "/docs/index.html"},
      {"morv://localhost/docs/", 200, "text/html", "/docs/index.html"},
      {"morv://localhost/%69ndex.html", 200, "text/html", "/index.html"},
      {"morv://localhost/img/logo.png", 200, "text/html", "/index.html"},
      {"morv://localhost/Index.html", 200, "text/html", "/index.html"},
      {"morv://localhost/style.css", 200, "text/css", "/style.css"},
      {"morv://localhost/app.js", 200, "application/javascript", "/app.js"},
  };
  for (const auto& c : cases) {
    const AssetResponse response = resolve_asset(c.url, lookup);
    EXPECT_EQ(response.status, c.status) << c.url;
    EXPECT_EQ(response.content_type, c.type) << c.url;
    EXPECT_EQ(response.body, files.at(c.body_of)) << c.url;
  }
}

TEST(ResolveAsset, ReportsAMissingPageAsServerError) {
  // With an empty table even the start page is absent. The message names the decoded path without
  // its query: "x%20y?q" gives "x y".
  const AssetResponse response = resolve_asset("morv://localhost/x%20y?q", table({}));
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.content_type, "text/plain");
  EXPECT_EQ(response.body, "asset not found: x y");
}

TEST(ContentType, ContentWinsOverExtension) {
  // The HTML text outweighs the .png name; the extension decides only where the content does not
  // tell, as with "a { }".
  EXPECT_EQ(content_type_for("picture.png", kPage), "text/html");
  EXPECT_EQ(content_type_for("notes.css", "a { }"), "text/css");
  EXPECT_EQ(content_type_for("noextension", "plain words"), "text/plain");
}

}  // namespace
}  // namespace morv

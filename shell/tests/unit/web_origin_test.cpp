#include "web_origin.h"

#include <gtest/gtest.h>

namespace morv {
namespace {

TEST(WebOrigin, IsWrittenAsTheEngineWritesADocumentsOrigin) {
  const struct {
    const char* uri;
    const char* origin;
  } cases[] = {
      {"http://192.0.2.2:8000/tree?x=1#y", "http://192.0.2.2:8000"},
      {"HTTP://Server.LAN:8000", "http://server.lan:8000"},
      {"http://server.lan:80/", "http://server.lan"},
      {"https://server.lan:443/a", "https://server.lan"},
      {"https://server.lan:8000/a", "https://server.lan:8000"},
      {"http://user:secret@server.lan:8000/", "http://server.lan:8000"},
      {"http://[::1]:8000/", "http://[::1]:8000"},
      {"http://server.lan", "http://server.lan"},
      // Not an http(s) document of a host: no origin to compare with.
      {"morv://localhost/index.html", ""},
      {"about:blank", ""},
      {"data:text/html,x", ""},
      {"file:///etc/passwd", ""},
      {"http:///path", ""},
      {"not a url", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(http_origin(c.uri), c.origin) << c.uri;
}

}  // namespace
}  // namespace morv

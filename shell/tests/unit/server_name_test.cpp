/*
 * Checks which stored server addresses yield a host name to look up: names come back trimmed, in
 * lower case and with non-ASCII labels in their "xn--" form, while IP addresses, blank text, URLs,
 * ports, paths and malformed names give no name.
 */
#include "server_name.h"

#include <gtest/gtest.h>

namespace morv {
namespace {

TEST(ServerName, NamesAreLookedUpInTheFormOfTheFramesUrl) {
  struct Case {
    const char* stored;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"morv.example.org", "morv.example.org"},
      {"  Server.LAN\n", "server.lan"},
      {"intranet", "intranet"},
      {"b\xc3\xbc"
       "ro.example",
       "xn--bro-hoa.example"},
      {"", std::nullopt},
      {" \t\n", std::nullopt},
      {"192.168.1.10", std::nullopt},
      {" 10.0.0.1 ", std::nullopt},
      {"::1", std::nullopt},
      {"http://server", std::nullopt},
      {"server:8000", std::nullopt},
      {"server/path", std::nullopt},
      {"two words", std::nullopt},
      {"a..b", std::nullopt},
      {"\xff\xfe", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(server_name_to_resolve(c.stored), c.name) << c.stored;
  }
}

}  // namespace
}  // namespace morv

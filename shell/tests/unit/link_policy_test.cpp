#include "link_policy.h"

#include <gtest/gtest.h>

namespace morv {
namespace {

TEST(SystemLink, MailLinksKeepOnlyAddressesAndMessageFields) {
  struct Case {
    const char* link;
    const char* expected;
  };
  // Scheme and field names come out in lower case and fields keep their order. "attach" and
  // "attachment" are dropped because they name local files. In the phone links,
  // "+1%20(555)%20123?body=x" is decoded, loses its spaces and everything from the "?", and leaves
  // +1(555)123.
  const Case cases[] = {
      {"mailto:office@example.org", "mailto:office@example.org"},
      {"MAILTO:office@example.org", "mailto:office@example.org"},
      {"mailto:a@b.example?attach=/etc/passwd&body=x", "mailto:a@b.example?body=x"},
      {"mailto:a@b.example?ATTACHMENT=%2Fetc%2Fpasswd&Subject=Hi", "mailto:a@b.example?subject=Hi"},
      {"mailto:a@b.example?attach=/etc/passwd", "mailto:a@b.example"},
      {"mailto:a@b.example,c+d@e.example?cc=f@g.example&BCC=h@i.example&to=j@k.example",
       "mailto:a@b.example,c+d@e.example?cc=f@g.example&bcc=h@i.example&to=j@k.example"},
      // Values are decoded and encoded again: an "&" or "=" inside a value
      // stays inside it, and nothing hides in an encoding.
      {"mailto:a@b.example?subject=Q%26A%3D1&body=line%0D%0Anext",
       "mailto:a@b.example?subject=Q%26A%3D1&body=line%0D%0Anext"},
      {"mailto:a@b.example?subject=two words", "mailto:a@b.example?subject=two%20words"},
      {"mailto:a@b.example?subject=%C5%BC%C3%B3%C5%82w", "mailto:a@b.example?subject=%C5%BC%C3%B3%C5%82w"},
      {"mailto:a%40b.example?body=x%26attach%3D%2Fetc%2Fpasswd",
       "mailto:a@b.example?body=x%26attach%3D%2Fetc%2Fpasswd"},
      {"mailto:a@b.example?subject=x&attach=/etc/passwd&body=y", "mailto:a@b.example?subject=x&body=y"},
      // Broken escapes, empty values and fields without a value are left out.
      {"mailto:a@b.example?subject=%zz&body=&cc&body=ok", "mailto:a@b.example?body=ok"},
      {"mailto:a@b.example?subject=x%00y", "mailto:a@b.example"},
      {"mailto:?subject=Hi", "mailto:?subject=Hi"},
      {"mailto:a@b.example#attach=/etc/passwd", "mailto:a@b.example"},
      {"tel:+48123456789", "tel:+48123456789"},
      {"TEL:+48-12-345-67-89", "tel:+48-12-345-67-89"},
      {"tel:+1%20(555)%20123?body=x", "tel:+1(555)123"},
      {"tel:123;ext=9;phone-context=example.org", "tel:123"},
      {"tel:*21%23", "tel:*21%23"},
  };
  for (const auto& c : cases) EXPECT_EQ(system_link(c.link).value_or("(none)"), c.expected) << c.link;
}

TEST(SystemLink, NothingForLinksThatCarryNoNumberOrAreOfAnotherKind) {
  // "tel:%zz1" holds a digit, but one broken escape is enough to refuse the number as a whole.
  for (const char* link : {"tel:", "tel:abc", "tel:%zz1", "http://example.org/", "file:///etc/passwd", "", ":x"}) {
    EXPECT_FALSE(system_link(link)) << link;
  }
}

// The Referer that a tab's first request carries is put into the request's
// headers as it is: a value that could end the header line is refused.
TEST(HeaderValue, OnlyPrintableAsciiStandsAsItIs) {
  EXPECT_TRUE(is_header_value("http://192.0.2.1:8000/tree?x=%C5%BC#top"));
  for (const char* text : {"", "http://a/\r\nCookie: x", "http://a/\n", "http://a/\t", "http://\xc5\xbc/", "\x7f"}) {
    EXPECT_FALSE(is_header_value(text)) << text;
  }
}

}  // namespace
}  // namespace morv

#include "utf8.h"

#include <gtest/gtest.h>

namespace morv {
namespace {

struct Utf8Case {
  std::string bytes;
  bool valid;
  std::string lossy;
};

TEST(Utf8, StrictValidationAndLossyRepair) {
  const std::string fffd = "\xEF\xBF\xBD";
  // A sequence that starts well but breaks off gets one replacement: E2 82 could still have become
  // a character. In E0 80 AF the second byte can never follow the first, so each of the three
  // bytes is replaced separately. The string with a zero byte needs its explicit length, or it
  // would end after "a".
  const Utf8Case cases[] = {
      {"", true, ""},
      {"192.168.0.1", true, "192.168.0.1"},
      {"\xEF\xBB\xBFserwer", true, "\xEF\xBB\xBFserwer"},  // byte-order mark is text
      {"za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", true, "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},  // four-byte form
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"\xC0\xAF", false, fffd + fffd},                        // overlong "/"
      {"\xE0\x80\xAF", false, fffd + fffd + fffd},             // overlong, three bytes
      {"\xED\xA0\x80", false, fffd + fffd + fffd},             // surrogate
      {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"ab\xE2\x82", false, "ab" + fffd},                      // truncated sequence
      {"\xFF", false, fffd},
      {"\x80x", false, fffd + "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(to_valid_utf8(c.bytes), c.lossy) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, CutAtCharacterNeverSplitsOne) {
  const struct {
    std::string text;
    std::size_t max;
    std::string cut;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"", 0, ""},
      {"a\xC5\xBC", 2, "a"},          // a two-byte letter would be split
      {"a\xC5\xBC", 3, "a\xC5\xBC"},  // it fits whole
      {"\xF0\x9F\x98\x80x", 3, ""},   // nothing before the first character
      {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cut_at_character(c.text, c.max), c.cut) << testing::PrintToString(c.text) << " " << c.max;
  }
}

}  // namespace
}  // namespace morv

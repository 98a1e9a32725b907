/*
 * Checks the cutting of text to a number of characters and a number of lines, whichever is reached
 * first. Small rows pin down the exact cut, and texts of several megabytes then show that the
 * result stays bounded and valid UTF-8.
 */
#include "text_bounds.h"

#include <gtest/gtest.h>

#include "utf8.h"

namespace morv {
namespace {

TEST(BoundedText, CutsAtTheCharacterOrLineBoundAndMarksTheCut) {
  const std::string mark(kCutMark);
  struct Case {
    const char* what;
    std::string text;
    std::size_t chars;
    std::size_t lines;
    std::string expected;
  };
  // The mark comes on top of the character bound: "Saved!" cut to 5 gives all five letters of
  // "Saved" plus the mark. At a line cut, the newline before the first dropped line goes too.
  const Case cases[] = {
      {"fits", "Saved", 5, 1, "Saved"},
      {"one character over", "Saved!", 5, 1, "Saved" + mark},
      {"empty", "", 0, 1, ""},
      // Characters, not bytes: "ż" and "€" take two and three bytes, "😀" four.
      {"two-byte characters", "żółć", 3, 1, "żół" + mark},
      {"four-byte character kept whole", "a😀b", 2, 1, "a😀" + mark},
      {"four-byte character left out whole", "ab😀", 2, 1, "ab" + mark},
      {"lines within the bound", "a\nb\nc", 100, 3, "a\nb\nc"},
      {"one line too many", "a\nb\nc\nd", 100, 3, "a\nb\nc" + mark},
      {"single line", "Title\nwith a second line", 100, 1, "Title" + mark},
  };
  for (const auto& c : cases) EXPECT_EQ(bounded_text(c.text, c.chars, c.lines), c.expected) << c.what;
}

TEST(BoundedText, CutsAPageSizedTextToValidUtf8WithinTheBound) {
  std::string huge;
  for (int i = 0; i < 1'000'000; ++i) huge += "ą€😀";
  const std::string cut = bounded_text(huge, kDialogTextChars, kDialogTextLines);
  EXPECT_TRUE(is_valid_utf8(cut));
  EXPECT_TRUE(cut.ends_with(kCutMark));
  // A character takes at most four bytes in UTF-8, which turns the character bound into a byte
  // bound.
  EXPECT_LE(cut.size(), kDialogTextChars * 4 + kCutMark.size());

  const std::string lines = bounded_text(std::string(5'000'000, '\n'), kDialogTextChars, kDialogTextLines);
  // Text of nothing but newlines hits the line bound first, leaving one newline fewer than the
  // lines allowed.
  EXPECT_EQ(lines, std::string(kDialogTextLines - 1, '\n') + std::string(kCutMark));
}

}  // namespace
}  // namespace morv

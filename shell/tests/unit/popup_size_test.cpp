#include "popup_size.h"

#include <gtest/gtest.h>

namespace morv {
namespace {

TEST(PopupSize, AskedSizeWithinTheSmallestAndTheScreen) {
  struct Case {
    WindowSize requested, bounds, expected;
  };
  const Case cases[] = {
      {{500, 400}, {1920, 1050}, {500, 400}},  {{0, 0}, {1920, 1050}, kDefaultPopupSize},  // nothing asked
      {{-5, 300}, {1920, 1050}, {800, 300}},                                               // one side asked
      {{10, 10}, {1920, 1050}, kMinPopupSize}, {{5000, 4000}, {1920, 1050}, {1920, 1050}},
      {{0, 0}, {640, 480}, {640, 480}},      // the default is larger than the screen
      {{500, 400}, {120, 100}, {120, 100}},  // a screen smaller than the smallest popup
      {{500, 400}, {0, 0}, {500, 400}},      // no known screen
  };
  for (const auto& c : cases) {
    EXPECT_EQ(popup_size(c.requested, c.bounds), c.expected)
        << c.requested.width << "x" << c.requested.height << " in " << c.bounds.width << "x" << c.bounds.height;
  }
}

}  // namespace
}  // namespace morv

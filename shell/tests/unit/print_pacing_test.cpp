#include "print_pacing.h"

#include <gtest/gtest.h>

namespace morv {
namespace {

using namespace std::chrono_literals;

TEST(PrintPacing, PageRequestsRightAfterADialogAreDroppedButNotThePrintKey) {
  PrintPacing pacing;
  const auto start = PrintPacing::Clock::time_point{} + 100s;
  EXPECT_TRUE(pacing.allows(start));        // the first ever
  EXPECT_FALSE(pacing.allows(start + 2s));  // while it is under way
  pacing.ended(start + 5s);
  // A loop's next call, and more of them, until the quiet time has passed.
  EXPECT_FALSE(pacing.allows(start + 5s));
  EXPECT_FALSE(pacing.allows(start + 5s + 999ms));
  EXPECT_TRUE(pacing.allows(start + 6s));
  pacing.ended(start + 7s);
  // The print key is the user's: allowed at once, also while another print
  // is under way, and only for one request.
  pacing.user_asked();
  EXPECT_TRUE(pacing.allows(start + 7s));
  pacing.user_asked();
  EXPECT_TRUE(pacing.allows(start + 8s));
  EXPECT_FALSE(pacing.allows(start + 20s));
  pacing.ended(start + 21s);
  pacing.ended(start + 21s);
  EXPECT_TRUE(pacing.allows(start + 22s));
}

}  // namespace
}  // namespace morv

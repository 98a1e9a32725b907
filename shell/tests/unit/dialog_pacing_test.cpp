#include "dialog_pacing.h"

#include <gtest/gtest.h>

namespace morv {
namespace {

TEST(DialogPacing, APageGetsADialogAndOneRepeatThenWaitsForTheUser) {
  DialogPacing pacing;
  EXPECT_TRUE(pacing.allows("tab:tab-1"));
  EXPECT_TRUE(pacing.allows("tab:tab-1"));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(pacing.allows("tab:tab-1")) << i;
  // Another page's dialogs and the user's acts there change nothing here.
  pacing.user_acted("tab:tab-2");
  EXPECT_TRUE(pacing.allows("tab:tab-2"));
  EXPECT_FALSE(pacing.allows("tab:tab-1"));
  // A key or click in the page gives it one more dialog and a repeat.
  pacing.user_acted("tab:tab-1");
  EXPECT_TRUE(pacing.allows("tab:tab-1"));
  EXPECT_TRUE(pacing.allows("tab:tab-1"));
  EXPECT_FALSE(pacing.allows("tab:tab-1"));
}

TEST(DialogPacing, ForgettingAPrefixLeavesOtherPagesCounted) {
  DialogPacing pacing;
  for (const char* page : {"tab:tab-1", "tab:tab-10", "page:7"}) {
    pacing.allows(page);
    pacing.allows(page);
  }
  pacing.forget("tab:");
  EXPECT_TRUE(pacing.allows("tab:tab-1"));
  EXPECT_TRUE(pacing.allows("tab:tab-10"));
  EXPECT_FALSE(pacing.allows("page:7"));
}

}  // namespace
}  // namespace morv

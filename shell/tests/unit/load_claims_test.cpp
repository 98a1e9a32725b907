#include "load_claims.h"

#include <gtest/gtest.h>

namespace morv {
namespace {

using Time = LoadClaims::Time;
using Report = LoadClaims::Report;

constexpr Time kMs = 1000;
constexpr Time kS = LoadClaims::kSecond;
constexpr const char* kPage = "http://192.0.2.1:8000/page";
constexpr LoadFailure kRefused{LoadFailureReason::kUnreachable, "refused"};
constexpr LoadFailure kCancelled{LoadFailureReason::kCancelled, ""};

const auto kNoAnswer = [](LoadClaims::LoadId) { return false; };

Report refused(std::string frame, Time elapsed_ms, std::string uri = kPage) {
  return {std::move(uri), std::move(frame), "unreachable", "refused", elapsed_ms};
}

// A frame document's load of `uri` started at `at`, its navigation just before.
LoadClaims::LoadId start(LoadClaims& claims, LoadClaims::LoadId id, Time at, const std::string& uri = kPage) {
  claims.navigation(uri);
  EXPECT_TRUE(claims.load_started(id, uri, at));
  return id;
}

TEST(LoadClaims, OnlyLoadsThatSomeNavigationAskedForAreWatched) {
  LoadClaims claims;
  EXPECT_FALSE(claims.load_started(1, kPage, 0)) << "a subresource: no navigation asked for it";
  claims.navigation("about:blank");
  EXPECT_FALSE(claims.load_started(2, "about:blank", 0));
  claims.navigation(kPage);
  EXPECT_FALSE(claims.load_started(3, "http://192.0.2.1:8000/other", kMs));
  EXPECT_TRUE(claims.load_started(4, kPage, kMs));
  EXPECT_FALSE(claims.load_started(5, kPage, 2 * kMs)) << "one navigation, one load";

  // A navigation waits for its load however long it takes, until 32 newer
  // ones are kept.
  claims.navigation(kPage);
  EXPECT_TRUE(claims.load_started(6, kPage, 600 * kS));
  claims.navigation(kPage);
  for (std::size_t i = 0; i < LoadClaims::kNavigationsKept; ++i) {
    claims.navigation("http://192.0.2.1:8000/" + std::to_string(i));
  }
  EXPECT_FALSE(claims.load_started(7, kPage, 2 * kMs));
}

TEST(LoadClaims, AClaimNamesItsLoadWhicheverComesFirst) {
  // The claim after the load's start (the common order), and before it.
  LoadClaims after;
  start(after, 1, 0);
  EXPECT_EQ(after.claimed("iframe-tab-1", kPage, 15 * kMs), std::nullopt);
  EXPECT_EQ(after.failed(1, kRefused, 40 * kMs), refused("iframe-tab-1", 40));
  EXPECT_FALSE(after.watching(1));

  LoadClaims before;
  EXPECT_EQ(before.claimed("iframe-tab-2", kPage, 0), std::nullopt);
  start(before, 1, 7 * kMs);
  EXPECT_EQ(before.failed(1, kRefused, 10 * kMs), refused("iframe-tab-2", 3));

  // A claim older than the window names no load, nor does a claim of
  // another address.
  LoadClaims late;
  late.claimed("iframe-tab-3", kPage, 0);
  late.claimed("iframe-tab-4", "http://192.0.2.1:8000/other", 0);
  start(late, 1, LoadClaims::kClaimWindow + 1);
  EXPECT_EQ(late.failed(1, kRefused, LoadClaims::kClaimWindow + 2), std::nullopt);
}

TEST(LoadClaims, AnUnclaimedLoadIsANestedFramesAndGoesAfterTheWindow) {
  LoadClaims claims;
  start(claims, 1, 0);
  EXPECT_EQ(claims.next_check(), LoadClaims::kClaimWindow);
  EXPECT_TRUE(claims.check(LoadClaims::kClaimWindow - 1, kNoAnswer).empty());
  EXPECT_TRUE(claims.watching(1));
  EXPECT_TRUE(claims.check(LoadClaims::kClaimWindow, kNoAnswer).empty());
  EXPECT_FALSE(claims.watching(1));
  EXPECT_EQ(claims.next_check(), std::nullopt);
  // A claim that comes later is kept for a load still to come, and names none.
  EXPECT_EQ(claims.claimed("iframe-tab-1", kPage, LoadClaims::kClaimWindow + 1), std::nullopt);
}

TEST(LoadClaims, AFailureBeforeTheClaimWaitsForIt) {
  LoadClaims claims;
  start(claims, 1, 0);
  EXPECT_EQ(claims.failed(1, kRefused, 1 * kMs), std::nullopt);
  claims.finished(1);  // the engine ends a failed load after its failure
  EXPECT_TRUE(claims.watching(1));
  EXPECT_EQ(claims.claimed("iframe-tab-1", kPage, 5 * kMs), refused("iframe-tab-1", 5));
  EXPECT_FALSE(claims.watching(1));

  // Unclaimed, it goes with its window, untold.
  start(claims, 2, 0);
  claims.failed(2, kRefused, kMs);
  EXPECT_TRUE(claims.check(LoadClaims::kClaimWindow, kNoAnswer).empty());
  EXPECT_EQ(claims.claimed("iframe-tab-1", kPage, LoadClaims::kClaimWindow + kMs), std::nullopt);
}

TEST(LoadClaims, HowALoadEndsDecidesWhatIsTold) {
  struct Case {
    const char* what;
    LoadFailure failure;
    std::optional<Report> told;
  };
  const Case cases[] = {
      {"unreachable", kRefused, refused("iframe-tab-1", 2)},
      {"cancelled", kCancelled, Report{kPage, "iframe-tab-1", "cancelled", "", 2}},
      {"nothing to tell (a download, a policy)", LoadFailure{}, std::nullopt},
  };
  for (const Case& c : cases) {
    LoadClaims claims;
    start(claims, 1, 0);
    claims.claimed("iframe-tab-1", kPage, kMs);
    EXPECT_EQ(claims.failed(1, c.failure, 2 * kMs), c.told) << c.what;
    EXPECT_FALSE(claims.watching(1)) << c.what;
  }
  LoadClaims claims;
  start(claims, 1, 0);
  claims.claimed("iframe-tab-1", kPage, kMs);
  claims.finished(1);
  EXPECT_FALSE(claims.watching(1));
  EXPECT_EQ(claims.failed(1, kRefused, 2 * kMs), std::nullopt);
}

TEST(LoadClaims, AClaimNamesTheLatestUnclaimedLoadOfItsAddress) {
  LoadClaims claims;
  start(claims, 1, 0);
  start(claims, 2, kMs);
  claims.claimed("iframe-tab-2", kPage, 2 * kMs);
  claims.claimed("iframe-tab-1", kPage, 3 * kMs);
  EXPECT_EQ(claims.failed(1, kRefused, 4 * kMs), refused("iframe-tab-1", 4));
  EXPECT_EQ(claims.failed(2, kRefused, 4 * kMs), refused("iframe-tab-2", 3));

  // Claims that came first go to loads oldest first; 16 are kept.
  LoadClaims early;
  for (int tab = 0; tab <= static_cast<int>(LoadClaims::kClaimsKept); ++tab) {
    early.claimed("iframe-tab-" + std::to_string(tab), kPage, tab);
  }
  start(early, 1, 100);
  EXPECT_EQ(early.failed(1, kRefused, 100), refused("iframe-tab-1", 0));
}

TEST(LoadClaims, AClaimedLoadWithoutAnAnswerTimesOut) {
  const Report timed_out{kPage, "iframe-tab-1", "unreachable", "timed-out", 20000};
  LoadClaims claims;
  start(claims, 1, 0);
  start(claims, 2, 0);
  claims.claimed("iframe-tab-1", kPage, kMs);
  claims.claimed("iframe-tab-1", kPage, kMs);
  EXPECT_TRUE(claims.check(LoadClaims::kClaimWindow, kNoAnswer).empty());
  EXPECT_EQ(claims.next_check(), LoadClaims::kAnswerTimeout);
  // A slow page that has answered is on its way: no failure.
  const auto reports = claims.check(LoadClaims::kAnswerTimeout, [](LoadClaims::LoadId id) { return id == 2; });
  EXPECT_EQ(reports, std::vector<Report>{timed_out});
  EXPECT_EQ(claims.next_check(), std::nullopt);
  // Still watched: how it ends later is told too.
  EXPECT_EQ(claims.failed(1, kRefused, 25 * kS), refused("iframe-tab-1", 25000));

  // A timeout shorter than the claim window is reported at the window's end.
  LoadClaims quick;
  quick.set_answer_timeout(kS / 2);
  start(quick, 1, 0);
  quick.claimed("iframe-tab-1", kPage, kMs);
  EXPECT_EQ(quick.check(LoadClaims::kClaimWindow, kNoAnswer).size(), 1U);
}

}  // namespace
}  // namespace morv

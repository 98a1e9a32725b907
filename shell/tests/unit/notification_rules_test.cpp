/*
 * Checks how notification texts are cut, escaped and worded, and how a burst limit with a steady
 * refill lets them through. The text tests compare results of plain calls, with no state between
 * them. The rate tests pass in their own time points instead of sleeping, and each call to take()
 * builds on what earlier calls left, so their order matters.
 */
#include "notification_rules.h"

#include <gtest/gtest.h>

#include "text_bounds.h"
#include "utf8.h"

namespace morv {
namespace {

using namespace std::chrono_literals;

TEST(NotificationText, CutsPageSizedTextsToValidUtf8AndEscapesMarkupOnlyWhenAsked) {
  const std::string mark(kCutMark);
  std::string huge;
  // The letters take two and three bytes, 2.5 million in all, so a cut by bytes could split one.
  for (int i = 0; i < 500'000; ++i) huge += "ą€";
  // A title keeps one line; a body a few, and both stay valid after a bad byte.
  const NotificationText cut = desktop_notification_text(huge + "\n2", std::string(50, '\n') + "\xff");
  EXPECT_TRUE(is_valid_utf8(cut.title));
  EXPECT_TRUE(cut.title.ends_with(mark));
  // The limit counts characters, here of three bytes at most, and the mark comes on top.
  EXPECT_LE(cut.title.size(), kNotificationTitleChars * 3 + mark.size());
  // Kept lines have one break fewer than their number; the mark follows the last and replaces the
  // other breaks and the bad byte.
  EXPECT_EQ(cut.body, std::string(kNotificationBodyLines - 1, '\n') + mark);
  EXPECT_EQ(desktop_notification_text("Invoice\nline two", "\xff ok").title, "Invoice" + mark);
  EXPECT_TRUE(is_valid_utf8(desktop_notification_text("", "\xff ok").body));

  EXPECT_EQ(escape_body_markup("<b>Acme</b> & co"), "&lt;b&gt;Acme&lt;/b&gt; &amp; co");
  // Text counts as plain, so an entity already in it is escaped again and shows as typed.
  EXPECT_EQ(escape_body_markup("&amp;"), "&amp;amp;");
}

TEST(NotificationRate, LetsABurstThroughThenOneEveryInterval) {
  NotificationRate rate;
  const auto start = NotificationRate::Clock::time_point{} + 100s;
  EXPECT_TRUE(rate.rested(start));
  for (std::size_t i = 0; i < NotificationRate::kBurst; ++i) EXPECT_TRUE(rate.take(start)) << i;
  EXPECT_FALSE(rate.take(start));
  // One interval gives back one place of the burst, not all of them.
  EXPECT_FALSE(rate.rested(start + NotificationRate::kInterval));
  const auto wait = rate.wait(start);
  EXPECT_GE(wait, NotificationRate::kInterval);
  EXPECT_LE(wait, NotificationRate::kInterval + 5ms);
  // Asking too early is refused without lengthening the wait, which then buys exactly one.
  EXPECT_FALSE(rate.take(start + wait / 2));
  EXPECT_TRUE(rate.take(start + wait));
  EXPECT_FALSE(rate.take(start + wait));
  // A quiet while fills it up again, never beyond the burst.
  const auto later = start + 1h;
  EXPECT_TRUE(rate.rested(later));
  EXPECT_EQ(rate.wait(later), NotificationRate::Clock::duration::zero());
  for (std::size_t i = 0; i < NotificationRate::kBurst; ++i) EXPECT_TRUE(rate.take(later)) << i;
  EXPECT_FALSE(rate.take(later));
}

// What one document may send across the processes: 20 at once, then 5 a
// second, and a clock that goes back gains nothing.
TEST(RateLimit, ABurstThenATrickleWhateverTheClockDoes) {
  RateLimit rate(20, 200ms);
  const auto start = RateLimit::Clock::time_point{} + 100s;
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(rate.take(start)) << i;
  EXPECT_FALSE(rate.take(start));
  EXPECT_FALSE(rate.take(start + 199ms));
  EXPECT_TRUE(rate.take(start + 201ms));
  EXPECT_FALSE(rate.take(start + 202ms));
  EXPECT_FALSE(rate.take(start - 10s));
  // 201 ms after the last success one more place is due, despite the refused call with the earlier
  // time.
  EXPECT_TRUE(rate.take(start + 402ms));
  EXPECT_TRUE(rate.rested(start + 402ms + 20 * 200ms));
  // The place taken at 402 ms was the last, so refilling all 20 takes 4 s, and after 3.8 s one is
  // missing. Asking about the later time first must not change this answer.
  EXPECT_FALSE(rate.rested(start + 402ms + 19 * 200ms));
}

TEST(NotificationTexts, DownloadsInBothLanguages) {
  struct Case {
    const char* language;
    bool finished;
    NotificationText expected;
  };
  const Case cases[] = {
      {"pl", true, {"Pobrano plik", "raport.pdf"}},
      {"pl", false, {"Nie udało się pobrać pliku", "raport.pdf\nno space"}},
      {"en", true, {"Downloaded", "raport.pdf"}},
      {"de", false, {"Download failed", "raport.pdf\nno space"}},
  };
  for (const auto& c : cases) {
    const NotificationText text = download_notification_text(c.language, c.finished, "raport.pdf", "no space");
    EXPECT_EQ(text.title, c.expected.title) << c.language << c.finished;
    EXPECT_EQ(text.body, c.expected.body) << c.language << c.finished;
  }
  EXPECT_EQ(notification_count_suffix(0), "");
  EXPECT_EQ(notification_count_suffix(12), " (+12)");
}

}  // namespace
}  // namespace morv

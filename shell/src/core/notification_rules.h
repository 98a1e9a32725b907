#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "rate_limit.h"

namespace morv {

// What a notification says, as the desktop shows it.
struct NotificationText {
  std::string title;
  std::string body;
};

// How much of a page's notification reaches the desktop: a page can hand
// over megabytes, and a notification bubble shows a few lines.
inline constexpr std::size_t kNotificationTitleChars = 120;
inline constexpr std::size_t kNotificationBodyChars = 400;
inline constexpr std::size_t kNotificationBodyLines = 6;

// The title and body cut to those bounds (text_bounds.h), repaired to
// valid UTF-8 first.
NotificationText desktop_notification_text(std::string_view title, std::string_view body);

// `body` for a service that reads markup in it: "&", "<" and ">" as
// entities, so that a page's text shows as typed and never as markup.
std::string escape_body_markup(std::string_view body);

// How many notifications one tab's pages (or the launcher itself) may put
// on the desktop: a burst of kBurst at once, then one every kInterval. What
// comes meanwhile is held, the latest only, and shown when the next one may
// be, with the number of those folded into it (notification_count_suffix()).
// A page that sends hundreds in a loop thus shows kBurst bubbles and then
// one at a time, and other tabs keep their own.
class NotificationRate : public RateLimit {
 public:
  static constexpr std::size_t kBurst = 5;
  static constexpr std::chrono::milliseconds kInterval{2000};
  NotificationRate() : RateLimit(kBurst, kInterval) {}
};

// Appended to the title of a notification that stands for `folded` more
// that came before it and were not shown: " (+12)". Empty for none.
std::string notification_count_suffix(std::size_t folded);

// The desktop notification of a download that ended while the window was
// not in front, in the launcher page's language ("pl" or anything else for
// English): its title, and the file's name as its body.
NotificationText download_notification_text(std::string_view language, bool finished, std::string_view file_name,
                                            std::string_view reason);

}  // namespace morv

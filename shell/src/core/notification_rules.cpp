#include "notification_rules.h"

#include <algorithm>

#include "text_bounds.h"
#include "utf8.h"

namespace morv {

NotificationText desktop_notification_text(std::string_view title, std::string_view body) {
  // Cut first, so that repairing reads no further than the bound.
  return {to_valid_utf8(bounded_text(title, kNotificationTitleChars, 1)),
          to_valid_utf8(bounded_text(body, kNotificationBodyChars, kNotificationBodyLines))};
}

std::string escape_body_markup(std::string_view body) {
  std::string escaped;
  escaped.reserve(body.size());
  for (const char c : body) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

void NotificationRate::refill(Clock::time_point now) {
  if (last_ && now > *last_) {
    const double gained = std::chrono::duration<double>(now - *last_) / std::chrono::duration<double>(kInterval);
    tokens_ = std::min(static_cast<double>(kBurst), tokens_ + gained);
  }
  if (!last_ || now > *last_) last_ = now;
}

bool NotificationRate::take(Clock::time_point now) {
  refill(now);
  if (tokens_ < 1.0) return false;
  tokens_ -= 1.0;
  return true;
}

double NotificationRate::tokens_at(Clock::time_point now) const {
  double tokens = tokens_;
  if (last_ && now > *last_) {
    tokens += std::chrono::duration<double>(now - *last_) / std::chrono::duration<double>(kInterval);
  }
  return tokens;
}

bool NotificationRate::rested(Clock::time_point now) const { return tokens_at(now) >= static_cast<double>(kBurst); }

NotificationRate::Clock::duration NotificationRate::wait(Clock::time_point now) const {
  const double tokens = tokens_at(now);
  if (tokens >= 1.0) return Clock::duration::zero();
  const auto missing = std::chrono::duration<double>(kInterval) * (1.0 - tokens);
  // Rounded up, so that take() at now + wait() answers true.
  return std::chrono::ceil<Clock::duration>(missing) + std::chrono::milliseconds(1);
}

std::string notification_count_suffix(std::size_t folded) {
  return folded == 0 ? std::string() : " (+" + std::to_string(folded) + ")";
}

NotificationText download_notification_text(std::string_view language, bool finished, std::string_view file_name,
                                            std::string_view reason) {
  const bool polish = language == "pl";
  std::string title =
      finished ? (polish ? "Pobrano plik" : "Downloaded") : (polish ? "Nie udało się pobrać pliku" : "Download failed");
  std::string body(file_name);
  if (!finished && !reason.empty()) body += "\n" + std::string(reason);
  return {std::move(title), std::move(body)};
}

}  // namespace morv

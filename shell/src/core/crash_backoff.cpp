/*
 * Each call records one crash, and the number still within kWindow sets the delay.
 */
#include "crash_backoff.h"

#include <algorithm>

namespace morv {

std::chrono::milliseconds CrashBackoff::next_delay(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() > kWindow) recent_.pop_front();
  recent_.push_back(now);
  const std::size_t crashes = recent_.size();
  if (crashes == 1) return std::chrono::milliseconds{0};
  auto delay = kFirstRetry;
  // Four crashes give 4000 ms; eight would give 64000, cut to kLongest.
  for (std::size_t i = 2; i < crashes && delay < kLongest; ++i) delay *= 2;
  return std::min(delay, kLongest);
}

}  // namespace morv

#pragma once

#include <chrono>
#include <deque>

namespace morv {

// How long to wait before reloading the page after the web process ended
// unexpectedly: at once after a single crash, then doubling while crashes
// keep coming, so that a page that crashes the engine every time does not
// restart it in a tight loop.
class CrashBackoff {
 public:
  using Clock = std::chrono::steady_clock;

  std::chrono::milliseconds next_delay(Clock::time_point now);

  static constexpr std::chrono::seconds kWindow{60};
  static constexpr std::chrono::milliseconds kFirstRetry{1000};
  static constexpr std::chrono::milliseconds kLongest{60000};

 private:
  std::deque<Clock::time_point> recent_;
};

}  // namespace morv

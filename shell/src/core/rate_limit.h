#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace morv {

// A burst of `burst` at once, then one more every `interval`: a page that
// does something in a loop gets the burst and then a trickle, however fast
// it goes.
class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;
  RateLimit(std::size_t burst, Clock::duration interval);

  // True when one more may go at `now`; it takes that place.
  bool take(Clock::time_point now);
  // How long from `now` until take() answers true.
  Clock::duration wait(Clock::time_point now) const;
  // Whether the whole burst is there again at `now`, as if never used.
  bool rested(Clock::time_point now) const;

 private:
  double tokens_at(Clock::time_point now) const;
  double burst_;
  Clock::duration interval_;
  double tokens_;
  std::optional<Clock::time_point> last_;
};

}  // namespace morv

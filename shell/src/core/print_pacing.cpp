/*
 * Counts the prints under way, so each request that allows() accepts needs one ended() before
 * quiet can return.
 */
#include "print_pacing.h"

namespace morv {

bool PrintPacing::allows(Clock::time_point now) {
  // The unset time is tested first, because subtracting it from `now` would overflow.
  const bool quiet = under_way_ == 0 && (last_closed_ == Clock::time_point::min() || now - last_closed_ >= kPrintQuiet);
  if (!user_asked_ && !quiet) return false;
  user_asked_ = false;
  ++under_way_;
  return true;
}

void PrintPacing::ended(Clock::time_point now) {
  if (under_way_ > 0) --under_way_;
  last_closed_ = now;
}

}  // namespace morv

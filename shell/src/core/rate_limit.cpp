/*
 * Limits how often something may happen with a bucket of fractional tokens, refilled from elapsed
 * time whenever it is asked about rather than by a timer.
 */
#include "rate_limit.h"

#include <algorithm>

namespace morv {

RateLimit::RateLimit(std::size_t burst, Clock::duration interval)
    : burst_(static_cast<double>(burst)), interval_(interval), tokens_(static_cast<double>(burst)) {}

double RateLimit::tokens_at(Clock::time_point now) const {
  double tokens = tokens_;
  // Before the first take() the bucket is full. Once emptied, with an interval of 2 s, it holds
  // 1.5 tokens after 3 s.
  if (last_ && now > *last_) {
    tokens += std::chrono::duration<double>(now - *last_) / std::chrono::duration<double>(interval_);
  }
  return std::min(burst_, tokens);
}

bool RateLimit::take(Clock::time_point now) {
  tokens_ = tokens_at(now);
  // A clock read that went back gains nothing.
  if (!last_ || now > *last_) last_ = now;
  // A refusal keeps the fraction already stored above, so asking often does not delay the next
  // token.
  if (tokens_ < 1.0) return false;
  tokens_ -= 1.0;
  return true;
}

bool RateLimit::rested(Clock::time_point now) const { return tokens_at(now) >= burst_; }

RateLimit::Clock::duration RateLimit::wait(Clock::time_point now) const {
  const double tokens = tokens_at(now);
  if (tokens >= 1.0) return Clock::duration::zero();
  const auto missing = std::chrono::duration<double>(interval_) * (1.0 - tokens);
  // Rounded up, so that take() at now + wait() answers true.
  return std::chrono::ceil<Clock::duration>(missing) + std::chrono::milliseconds(1);
}

}  // namespace morv

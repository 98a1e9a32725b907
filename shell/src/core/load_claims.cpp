/*
 * Pairs navigations, load events and claims by address to decide which failed document loads are
 * reported. navigation() queues an address, load_started() spends it to open a watched entry, and
 * claimed() gives that entry a frame; claims and failures that come too early are stored until
 * their counterpart arrives. The caller has to run check() at the time next_check() gives, since
 * nothing here runs by itself.
 */
#include "load_claims.h"

#include <algorithm>

#include "link_policy.h"

namespace morv {

void LoadClaims::navigation(std::string_view uri) {
  if (!is_web_uri(uri)) return;
  if (navigations_.size() >= kNavigationsKept) navigations_.pop_front();
  navigations_.emplace_back(uri);
}

bool LoadClaims::load_started(LoadId id, std::string_view uri, Time now) {
  if (!is_web_uri(uri)) return false;
  // The latest navigation to that address: only frame documents matter.
  const auto navigation = std::find_if(navigations_.rbegin(), navigations_.rend(),
                                       [uri](const std::string& asked) { return asked == uri; });
  if (navigation == navigations_.rend()) return false;
  // A reverse iterator's base() points one element past it, hence the std::next. A navigation pays
  // for one load: a second load of the same address needs a navigation of its own.
  navigations_.erase(std::next(navigation).base());
  Load& load = loads_.emplace_back();
  load.id = id;
  load.uri = uri;
  load.started = now;
  load.check_at = now + kClaimWindow;
  // A claim that came first: the oldest of that address.
  drop_old_claims(now, kClaimsKept + 1);
  const auto claim = std::find_if(claims_.begin(), claims_.end(), [uri](const Claim& c) { return c.uri == uri; });
  if (claim != claims_.end()) {
    load.frame_id = std::move(claim->frame_id);
    claims_.erase(claim);
  }
  return true;
}

std::optional<LoadClaims::Report> LoadClaims::claimed(std::string_view frame_id, std::string_view uri, Time now) {
  // The latest load of that address that nobody has claimed yet.
  const auto load =
      std::find_if(loads_.rbegin(), loads_.rend(), [uri](const Load& l) { return l.uri == uri && l.frame_id.empty(); });
  if (load == loads_.rend()) {
    // Leaves at most 15 claims, so the push makes 16; load_started() passes one more because it
    // adds none.
    drop_old_claims(now, kClaimsKept);
    claims_.push_back({std::string(uri), std::string(frame_id), now});
    return std::nullopt;
  }
  load->frame_id = frame_id;
  if (!load->failure) return std::nullopt;
  Report failed = report(*load, *load->failure, now);
  loads_.erase(std::next(load).base());
  return failed;
}

// A reason of kNone drops the load at once, claimed or not. A stored failure holds `detail` as a
// view, so its text must outlive the wait for the claim.
std::optional<LoadClaims::Report> LoadClaims::failed(LoadId id, LoadFailure failure, Time now) {
  const auto load = find(id);
  if (load == loads_.end()) return std::nullopt;
  if (failure.reason != LoadFailureReason::kNone && load->frame_id.empty()) {
    // Kept for the claim, until its window ends.
    load->failure = failure;
    return std::nullopt;
  }
  std::optional<Report> told;
  if (failure.reason != LoadFailureReason::kNone) told = report(*load, failure, now);
  loads_.erase(load);
  return told;
}

void LoadClaims::finished(LoadId id) {
  const auto load = find(id);
  // A failure waiting for its claim ends as it failed.
  if (load != loads_.end() && !load->failure) loads_.erase(load);
}

std::optional<LoadClaims::Time> LoadClaims::next_check() const {
  std::optional<Time> next;
  for (const Load& load : loads_) {
    if (load.check_at && (!next || *load.check_at < *next)) next = load.check_at;
  }
  return next;
}

// A load started at 0 s is first due at 1 s and is dropped if still unclaimed, even with a failure
// stored. If claimed, it is due again at 20 s with the default timeout, and only then is
// `answered` asked.
std::vector<LoadClaims::Report> LoadClaims::check(Time now, const std::function<bool(LoadId)>& answered) {
  std::vector<Report> reports;
  for (auto load = loads_.begin(); load != loads_.end();) {
    if (!load->check_at || *load->check_at > now) {
      ++load;
      continue;
    }
    if (load->frame_id.empty()) {
      load = loads_.erase(load);
      continue;
    }
    const Time due = load->started + answer_timeout_;
    if (due > now) {
      load->check_at = due;
    } else {
      // Cleared so that the timeout is judged once; the load stays watched until failed() or
      // finished() removes it.
      load->check_at.reset();
      // Only a document that has no answer at all: a slow page on its way is no failure.
      if (!answered(load->id)) reports.push_back(report(*load, {LoadFailureReason::kUnreachable, "timed-out"}, now));
    }
    ++load;
  }
  return reports;
}

bool LoadClaims::watching(LoadId id) const {
  return std::any_of(loads_.begin(), loads_.end(), [id](const Load& load) { return load.id == id; });
}

LoadClaims::Report LoadClaims::report(const Load& load, LoadFailure failure, Time now) const {
  // The strings are copied because claimed() and failed() erase the load right after. Microseconds
  // become milliseconds: 1,500,000 gives 1500.
  return {load.uri, load.frame_id, std::string(reason_name(failure.reason)), std::string(failure.detail),
          (now - load.started) / 1000};
}

void LoadClaims::drop_old_claims(Time now, std::size_t kept) {
  while (!claims_.empty() && (claims_.size() >= kept || now - claims_.front().at > kClaimWindow)) claims_.pop_front();
}

std::list<LoadClaims::Load>::iterator LoadClaims::find(LoadId id) {
  return std::find_if(loads_.begin(), loads_.end(), [id](const Load& load) { return load.id == id; });
}

}  // namespace morv

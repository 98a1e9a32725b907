#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "load_failure.h"

namespace morv {

// Which frame document loads seen in the UI process are a tab frame's own,
// and when their failures are reported. The engine's resource there names
// no frame and no kind: a navigation decision of the same address is the
// only sign that a load is some frame's document, and the shell's
// web-process module names the loads that are a tab frame's own (a
// "claim": the tab frame's element and the address). Loads are matched to
// both by their address alone: in the UI process neither the resource nor
// the navigation action nor the request names a frame. Times are
// microseconds of a monotonic clock.
class LoadClaims {
 public:
  using Time = std::int64_t;
  using LoadId = std::uint64_t;

  static constexpr Time kSecond = 1000000;
  // The latest navigations that have not met their load. A decision may
  // load nothing (another navigation of the frame came first, a download),
  // so only so many are kept; their age does not matter (the decision came
  // 0.3–211 ms before its load in the tests), since a load is told only
  // once the module has claimed it, within kClaimWindow.
  static constexpr std::size_t kNavigationsKept = 32;
  // The module's claim and the engine's start of the same load come by
  // different ways and in either order: over 624 loads of the tabs' tests
  // the claim came after the start in 496, by up to 20 ms (on a loaded
  // machine), and before it in 128, by up to 7 ms (the module names a load
  // from the beforeunload of its frame only once the requests of that
  // turn are sent). Each waits this long for the other; a load not
  // claimed by then is some nested frame's.
  static constexpr Time kClaimWindow = kSecond;
  static constexpr std::size_t kClaimsKept = 16;
  // A claimed load that has had no answer for this long is reported as
  // timed out; the engine itself would wait much longer.
  static constexpr Time kAnswerTimeout = 20 * kSecond;

  // What the launcher page is told of a tab's failed load.
  struct Report {
    std::string uri;       // as asked for, before any redirect
    std::string frame_id;  // the tab frame's element
    std::string reason;    // reason_name()
    std::string detail;
    std::int64_t elapsed_ms = 0;  // since the load started

    bool operator==(const Report&) const = default;
  };

  void set_answer_timeout(Time timeout) { answer_timeout_ = timeout; }

  // A navigation of some frame to `uri`, before its document's load starts.
  void navigation(std::string_view uri);
  // A load started. True when it is some frame's document, which is then
  // watched: its failure and its end are to be told, until watching(id)
  // says otherwise.
  bool load_started(LoadId id, std::string_view uri, Time now);
  // The module's word that a tab frame's document load asked for `uri`.
  // A report when that load has failed already.
  std::optional<Report> claimed(std::string_view frame_id, std::string_view uri, Time now);
  // A watched load failed. A report when it is a tab's and the failure
  // is one to tell; a failure of a load not claimed yet waits for its claim.
  std::optional<Report> failed(LoadId id, LoadFailure failure, Time now);
  // A watched load ended (after failed(), if it failed).
  void finished(LoadId id);

  // When check() has something to decide next, if ever.
  std::optional<Time> next_check() const;
  // Forgets the loads that nobody claimed in time, and reports the
  // claimed ones that `answered` says have had no answer within the
  // answer timeout.
  std::vector<Report> check(Time now, const std::function<bool(LoadId)>& answered);

  bool watching(LoadId id) const;

 private:
  // The module's claim of a load that has not started yet.
  struct Claim {
    std::string uri;
    std::string frame_id;
    Time at = 0;
  };
  struct Load {
    LoadId id = 0;
    std::string uri;
    std::string frame_id;  // empty until claimed
    Time started = 0;
    std::optional<LoadFailure> failure;  // one that came before the claim
    std::optional<Time> check_at;
  };

  Report report(const Load& load, LoadFailure failure, Time now) const;
  // Keeps fewer than `kept` claims, none older than kClaimWindow.
  void drop_old_claims(Time now, std::size_t kept);
  std::list<Load>::iterator find(LoadId id);

  Time answer_timeout_ = kAnswerTimeout;
  std::deque<std::string> navigations_;  // their addresses, oldest first
  std::deque<Claim> claims_;
  std::list<Load> loads_;
};

}  // namespace morv

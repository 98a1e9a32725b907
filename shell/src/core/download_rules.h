#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace morv {

// --- What a download may do when it is opened ------------------------------

// True when the desktop's program for files of `content_type` runs what
// the file holds: programs, scripts, desktop entries, Java archives,
// installer packages. Such a file is never opened by one click. Decided
// by the desktop's own type hierarchy (shared-mime-info through GIO), so a
// type that descends from one of these counts as well, and so does any
// type that the desktop marks as possibly executable, except plain text,
// which every script is but which opens in an editor.
bool opens_as_code(std::string_view content_type);

// --- Who may download --------------------------------------------------------

// The origin of the document that started a download, "scheme://host[:port]",
// or "" when it cannot be told. A blob: address names the origin that made
// it; any other download is told by its request's Referer, which the
// engine sets from the document that started it. A data: address, or a
// request without a Referer (a page's `no-referrer` policy), tells
// nothing, and is treated as another origin's.
std::string download_origin(std::string_view uri, std::string_view referer);

// What becomes of a download that a page starts.
enum class DownloadVerdict {
  kStart,   // it goes on at once
  kAsk,     // it waits, and the user is asked now about it and those after it
  kWait,    // it waits for the answer of the question already asked
  kRefuse,  // it is cancelled
};

// The downloads of one web view. A page of another origin than the
// server's downloads only what the user's click or key in it started (the
// engine's user gesture on the download's navigation). Of all downloads,
// the first kFreeDownloads after the user's last click or key in the view
// go; the ones beyond wait for one question, whose answer holds until the
// user's next click or key. The engine hands one click's gesture to all a
// page starts while it handles the click, and to the frames it posts a
// message to, so a gesture alone is no reason for more. Past kMaxWaiting
// waiting ones, more are refused, so that a page starting hundreds piles
// up nothing.
class DownloadGate {
 public:
  static constexpr std::size_t kFreeDownloads = 3;
  static constexpr std::size_t kMaxWaiting = 32;

  DownloadVerdict decide(bool from_server, bool user_gesture);
  // The user clicked or pressed a key in the view.
  void user_acted();
  // The user's answer to the question; the waiting downloads go or are
  // cancelled by the caller.
  void answer(bool allowed);
  bool asking() const { return state_ == State::kAsking; }

 private:
  enum class State { kCounting, kAsking, kAllowed, kRefused };
  State state_ = State::kCounting;
  std::size_t since_input_ = 0;
  std::size_t waiting_ = 0;
};

// The engine's user-gesture flag of recent navigation decisions, to be
// found again when a navigation turns into a download: the download itself
// does not carry it. A navigation is known by its view, its address and
// its Referer; the latest decision of the same navigation wins, and
// decisions older than kKept are forgotten.
class NavigationGestures {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kKept{60};
  static constexpr std::size_t kMaxKept = 256;

  void note(std::uintptr_t view, std::string_view uri, std::string_view referer, bool gesture,
            Clock::time_point now = Clock::now());
  // False when no decision of that navigation is known.
  bool had_gesture(std::uintptr_t view, std::string_view uri, std::string_view referer,
                   Clock::time_point now = Clock::now()) const;

 private:
  struct Decision {
    std::uintptr_t view;
    std::string uri, referer;
    bool gesture;
    Clock::time_point when;
  };
  std::deque<Decision> decisions_;
};

}  // namespace morv

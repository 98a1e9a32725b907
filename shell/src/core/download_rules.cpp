/*
 * Judges whether a finished file may be opened with one click, and whether a page's download
 * starts, waits or is cancelled. For the second, NavigationGestures keeps recent navigation
 * decisions, so that a download can look up the gesture flag it lacks. That flag, with a
 * same-origin answer that download_origin helps to give, is what DownloadGate::decide takes. The
 * gate then moves between counting, asking and answered states, driven by user_acted and answer.
 */
#include "download_rules.h"

#include <gio/gio.h>

#include <array>

#include "link_policy.h"

namespace morv {
namespace {

// Types whose usual program runs the file's content, or installs it. Their
// descendants count too: a shell script is an application/x-shellscript,
// itself an application/x-executable.
constexpr std::array<const char*, 27> kTypesThatRunCode = {
    "application/x-executable",
    "application/x-sharedlib",  // position-independent programs are sniffed as libraries
    "application/x-pie-executable",
    "application/x-shellscript",
    "application/x-desktop",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/vnd.microsoft.portable-executable",
    "application/x-msi",
    "application/x-ms-shortcut",
    "application/x-bat",
    "application/x-perl",
    "text/x-python",
    "text/x-python3",
    "application/x-ruby",
    "application/x-php",
    "application/x-appimage",
    "application/vnd.appimage",
    "application/vnd.debian.binary-package",
    "application/x-rpm",
    "application/x-redhat-package-manager",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.flatpak.repo",
    "application/x-snap",
};

}  // namespace

bool opens_as_code(std::string_view content_type) {
  // GIO needs a null-terminated string, which a string_view does not promise.
  const std::string type(content_type);
  for (const char* runs : kTypesThatRunCode) {
    if (g_content_type_is_a(type.c_str(), runs)) return true;
  }
  // Listed script types have already returned true above, so the plain text exception cannot let
  // them through.
  return g_content_type_can_be_executable(type.c_str()) && !g_content_type_is_a(type.c_str(), "text/plain");
}

std::string download_origin(std::string_view uri, std::string_view referer) {
  if (uri.starts_with("blob:")) return web_origin(uri.substr(5));
  // A data: address is of no origin, whichever page it was opened from.
  if (!is_web_uri(uri)) return {};
  return web_origin(referer);
}

DownloadVerdict DownloadGate::decide(bool from_server, bool user_gesture) {
  // Tested before the state, so even an allowed view gets no gestureless download from another
  // origin, and such a refusal uses up no free download.
  if (!from_server && !user_gesture) return DownloadVerdict::kRefuse;
  switch (state_) {
    case State::kAllowed:
      return DownloadVerdict::kStart;
    case State::kRefused:
      return DownloadVerdict::kRefuse;
    case State::kAsking:
      // The download that raised the question counts as the first, so 31 more may wait and the
      // next is refused.
      if (waiting_ >= kMaxWaiting) return DownloadVerdict::kRefuse;
      ++waiting_;
      return DownloadVerdict::kWait;
    case State::kCounting:
      break;
  }
  // The count runs 0, 1, 2 for the three that start; the fourth finds 3 and raises the question.
  if (since_input_ < kFreeDownloads) {
    ++since_input_;
    return DownloadVerdict::kStart;
  }
  state_ = State::kAsking;
  waiting_ = 1;
  return DownloadVerdict::kAsk;
}

void DownloadGate::user_acted() {
  since_input_ = 0;
  // An open question stays open: a click elsewhere does not answer it.
  if (state_ != State::kAsking) state_ = State::kCounting;
}

void DownloadGate::answer(bool allowed) {
  // Without an open question an answer changes nothing, so a late or second one cannot overturn
  // the first.
  if (state_ != State::kAsking) return;
  state_ = allowed ? State::kAllowed : State::kRefused;
  waiting_ = 0;
}

void NavigationGestures::note(std::uintptr_t view, std::string_view uri, std::string_view referer, bool gesture,
                              Clock::time_point now) {
  // The oldest entry is at the front. Dropping at kMaxKept, before the push, keeps the queue at
  // 256 or fewer.
  while (!decisions_.empty() && (decisions_.size() >= kMaxKept || now - decisions_.front().when > kKept)) {
    decisions_.pop_front();
  }
  decisions_.push_back({view, std::string(uri), std::string(referer), gesture, now});
}

bool NavigationGestures::had_gesture(std::uintptr_t view, std::string_view uri, std::string_view referer,
                                     Clock::time_point now) const {
  for (auto it = decisions_.rbegin(); it != decisions_.rend(); ++it) {
    // Only note() removes entries, so stale ones can still be here; everything further back is
    // older still.
    if (now - it->when > kKept) break;
    // The newest match decides even when its flag is false, so an earlier click is not reused.
    if (it->view == view && it->uri == uri && it->referer == referer) return it->gesture;
  }
  return false;
}

}  // namespace morv

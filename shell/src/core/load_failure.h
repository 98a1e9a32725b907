#pragma once

#include <string_view>

namespace morv {

// How the load of a frame's document ended, as far as the user must be told.
enum class LoadFailureReason {
  kNone,         // nothing to tell (a download, a policy decision)
  kUnreachable,  // the server cannot be reached
  // The engine cancelled the load. It does so when the server's answer
  // forbids framing (X-Frame-Options, or a Content-Security-Policy with
  // frame-ancestors), and also when a new navigation replaces the load or
  // its frame goes. Which it was, only the page sees: a refused frame fires
  // its load event just before the cancel.
  kCancelled,
};

struct LoadFailure {
  LoadFailureReason reason = LoadFailureReason::kNone;
  // For kUnreachable: "refused", "not-found", "no-route", "timed-out" or
  // "lost"; empty otherwise.
  std::string_view detail;

  bool operator==(const LoadFailure&) const = default;
};

// What the shell's web-process module tells the view when a tab frame's
// own document load sends its request: the id of the tab frame's element
// and the address asked for, as the parameters "(ss)". Only loads named so
// can fail a tab; the loads of frames nested in a tab's page are that
// page's business.
inline constexpr const char* kTabFrameLoadMessage = "morv-tab-frame-load";
// What the launcher page dispatches on a new tab frame's element, so that
// the frame's first load, from its empty first document, is named too.
inline constexpr const char* kTabFrameWatchRequest = "morv-tab-watch";
// What it dispatches on a tab frame's element right before it loads the
// address in the element's attribute `kTabFrameLoadAttribute` into it.
inline constexpr const char* kTabFrameLoadRequest = "morv-tab-load";
inline constexpr const char* kTabFrameLoadAttribute = "data-morv-load";
// Beside it, for a tab that a page opened: the Referer of that load's request.
inline constexpr const char* kTabFrameReferrerAttribute = "data-morv-referrer";

// A failed load from its error's domain (the name of the GError quark) and code.
LoadFailure classify_load_failure(std::string_view domain, int code);

// "reason" as the page names it: "unreachable", "cancelled", "".
std::string_view reason_name(LoadFailureReason reason);

}  // namespace morv

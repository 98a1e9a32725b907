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

// A failed load from its error's domain (the name of the GError quark) and code.
LoadFailure classify_load_failure(std::string_view domain, int code);

// "reason" as the page names it: "unreachable", "cancelled", "".
std::string_view reason_name(LoadFailureReason reason);

}  // namespace morv

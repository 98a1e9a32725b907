#pragma once

#include <chrono>

namespace morv {

// Whether a page's request to print gets a print dialog. A page that calls
// print() in a loop would otherwise chain dialogs without end: each one
// returns the moment the user closes the last. So a page's request made
// while the view's last print is still under way, or within `kPrintQuiet`
// of its end, too soon to be a new wish of the user's, is dropped; the
// print key is the user's own and is never dropped.
class PrintPacing {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kPrintQuiet{1000};

  // The print key was pressed: the request that it causes is allowed.
  void user_asked() { user_asked_ = true; }
  // Whether a request arriving at `now` gets a dialog; true uses up the
  // print key's permission and counts the print as under way.
  bool allows(Clock::time_point now);
  // The print that a request got (its dialog, and the printing it started)
  // has ended at `now`.
  void ended(Clock::time_point now);

 private:
  bool user_asked_ = false;
  int under_way_ = 0;
  Clock::time_point last_closed_ = Clock::time_point::min();
};

}  // namespace morv

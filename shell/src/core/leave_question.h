#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morv {

// How long one page's leave-page handler may run while a tab closes or the
// window asks before closing; a handler that runs longer is stopped.
inline constexpr double kLeaveHandlerSeconds = 2.0;

// The most tabs that the question names one by one.
inline constexpr std::size_t kLeaveQuestionTabs = 10;
// The most characters of one tab's title in the question.
inline constexpr std::size_t kLeaveQuestionTitleChars = 80;

// The question asked when the window is closed while the pages of some
// tabs would ask before they are left.
struct LeaveQuestion {
  std::string text;       // the question itself
  std::string secondary;  // why, and the tabs it is about, one a line
  std::string stay;       // the button that keeps the window
  std::string leave;      // the button that closes it
};

// In the launcher page's language ("pl" gives Polish, anything else
// English), naming `titles` one a line, each cut to one line; a tab
// without a title is named by `untitled`.
LeaveQuestion leave_question(std::string_view language, const std::vector<std::string>& titles);

}  // namespace morv

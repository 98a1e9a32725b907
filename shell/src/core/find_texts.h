#pragma once

#include <string>
#include <string_view>

namespace morv {

// The shell's own texts (find bar, page dialogs), in the launcher page's
// language: "pl" gives Polish, anything else English.
struct ShellTexts {
  std::string_view find_placeholder;
  std::string_view no_matches;
  std::string_view of;  // between the match and the count: "2 of 5"
  std::string_view ok;
  std::string_view cancel;
  std::string_view stay;
  std::string_view leave;
};
const ShellTexts& shell_texts(std::string_view language);

// Which of the counted matches of a search is selected. Searches wrap
// around, so stepping past either end comes back at the other.
class MatchPosition {
 public:
  // A new search with `total` matches; the first one is selected.
  void reset(unsigned total);
  void next();
  void previous();
  unsigned current() const { return current_; }
  unsigned total() const { return total_; }

 private:
  unsigned current_ = 0;
  unsigned total_ = 0;
};

// "2 of 5", or the no-matches text when there are none.
std::string match_count_text(const ShellTexts& texts, const MatchPosition& position);

}  // namespace morv

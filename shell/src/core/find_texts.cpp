/*
 * Picks the shell's fixed texts by language and keeps the selected match of a search as a number
 * from 1 to the total, or 0 when nothing matched.
 */
#include "find_texts.h"

namespace morv {
namespace {

constexpr ShellTexts kPolish{"Szukaj na stronie", "Brak wyników", "z", "OK", "Anuluj",
                             "Zostań na stronie", "Opuść stronę"};
constexpr ShellTexts kEnglish{"Find in page", "No matches", "of", "OK", "Cancel", "Stay on page", "Leave page"};

}  // namespace

const ShellTexts& shell_texts(std::string_view language) { return language == "pl" ? kPolish : kEnglish; }

void MatchPosition::reset(unsigned total) {
  total_ = total;
  current_ = total > 0 ? 1 : 0;
}

void MatchPosition::next() {
  // With 5 matches, 5 % 5 + 1 steps from the last back to 1; the check keeps the modulo from
  // dividing by zero.
  if (total_ > 0) current_ = current_ % total_ + 1;
}

void MatchPosition::previous() {
  if (total_ > 0) current_ = current_ > 1 ? current_ - 1 : total_;
}

std::string match_count_text(const ShellTexts& texts, const MatchPosition& position) {
  if (position.total() == 0) return std::string(texts.no_matches);
  return std::to_string(position.current()) + " " + std::string(texts.of) + " " + std::to_string(position.total());
}

}  // namespace morv

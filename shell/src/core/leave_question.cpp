/*
 * Builds the wording of the question asked before closing, by picking one of two constant text
 * tables and assembling the secondary text from the tab titles.
 */
#include "leave_question.h"

#include "text_bounds.h"

namespace morv {
namespace {

struct Texts {
  std::string_view question;
  std::string_view one_tab;
  std::string_view tabs;
  std::string_view untitled;
  std::string_view more;  // "{n}" is the number of tabs left out
  std::string_view stay;
  std::string_view leave;
};

constexpr Texts kPolish{"Opuścić System Morv?",
                        "Zmiany wprowadzone w tej zakładce mogą nie zostać zapisane:",
                        "Zmiany wprowadzone w tych zakładkach mogą nie zostać zapisane:",
                        "Bez tytułu",
                        "i jeszcze {n}",
                        "Zostań",
                        "Opuść"};
constexpr Texts kEnglish{"Leave System Morv?",
                         "Changes you made in this tab may not be saved:",
                         "Changes you made in these tabs may not be saved:",
                         "Untitled",
                         "and {n} more",
                         "Stay",
                         "Leave"};

}  // namespace

LeaveQuestion leave_question(std::string_view language, const std::vector<std::string>& titles) {
  const Texts& texts = language == "pl" ? kPolish : kEnglish;
  // Exactly one title takes the singular sentence; an empty list takes the plural one and gets no
  // lines below it.
  std::string secondary(titles.size() == 1 ? texts.one_tab : texts.tabs);
  std::size_t named = 0;
  for (const std::string& title : titles) {
    if (named == kLeaveQuestionTabs) break;
    ++named;
    // A title that is cut to nothing still gets its bullet, so the number of lines matches
    // `named`.
    const std::string line = bounded_text(title, kLeaveQuestionTitleChars, 1);
    secondary += "\n\u2022 " + (line.empty() ? std::string(texts.untitled) : line);
  }
  // With 12 titles the loop stops at 10 and this adds "and 2 more". Each table's `more` must
  // contain "{n}": find() would otherwise return npos and replace() would throw.
  if (named < titles.size()) {
    std::string more(texts.more);
    more.replace(more.find("{n}"), 3, std::to_string(titles.size() - named));
    secondary += "\n" + more;
  }
  return {std::string(texts.question), secondary, std::string(texts.stay), std::string(texts.leave)};
}

}  // namespace morv

/*
 * Checks the wording asked before leaving with unsaved changes: a heading, then one bulleted line
 * per tab title, in Polish or English. Each test compares whole strings from one function, so a
 * changed word, bullet or line break fails it. Titles are page text, hence the limits on their
 * lines, their length and their number.
 */
#include "leave_question.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace morv {
namespace {

TEST(LeaveQuestion, NamesTheTabsInThePagesLanguage) {
  const LeaveQuestion english = leave_question("en", {"Flows"});
  EXPECT_EQ(english.text, "Leave System Morv?");
  EXPECT_EQ(english.secondary, "Changes you made in this tab may not be saved:\n\u2022 Flows");
  EXPECT_EQ(english.stay, "Stay");
  EXPECT_EQ(english.leave, "Leave");
  const LeaveQuestion polish = leave_question("pl", {"Flows", ""});
  EXPECT_EQ(polish.text, "Opuścić System Morv?");
  EXPECT_EQ(polish.secondary,
            "Zmiany wprowadzone w tych zakładkach mogą nie zostać zapisane:\n\u2022 Flows\n\u2022 Bez tytułu");
  EXPECT_EQ(polish.stay, "Zostań");
  EXPECT_EQ(polish.leave, "Opuść");
  // Any other language is English.
  EXPECT_EQ(leave_question("de", {"Flows"}).secondary, english.secondary);
}

TEST(LeaveQuestion, APageTitleTakesOneShortLineAndTheListEnds) {
  // A title cannot add lines of its own, which could pass for other tabs
  // or for the launcher's own words.
  const LeaveQuestion question = leave_question("en", {"Work\n\u2022 Nothing is lost, leave", std::string(500, 'x')});
  // The line break ends the first title after "Work", and the cut mark stands for the rest.
  EXPECT_EQ(question.secondary, "Changes you made in these tabs may not be saved:\n\u2022 Work\u2026\n\u2022 " +
                                    std::string(kLeaveQuestionTitleChars, 'x') + "\u2026");
  const std::vector<std::string> many(kLeaveQuestionTabs + 3, "Tab");
  const std::string listed = leave_question("en", many).secondary;
  // One break precedes each listed tab and one more precedes the closing count, since the heading
  // itself has none.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), static_cast<long>(kLeaveQuestionTabs) + 1);
  EXPECT_TRUE(listed.ends_with("\nand 3 more")) << listed;
}

}  // namespace
}  // namespace morv

/*
 * Checks who may be granted what when a page asks for a permission, how the question is worded,
 * and which server URL belongs to a stored address. The answer depends on the kind of permission
 * and on whether the main view or a popup asks, so the table gives both answers for each kind.
 * Kinds that lead to a question are then checked for texts in Polish and English.
 */
#include "permission_rules.h"

#include <gtest/gtest.h>

namespace morv {
namespace {

TEST(PermissionRules, OnlyTheMainViewAsksAndOnlyForDevicesAndLocation) {
  using enum PermissionKind;
  using enum PermissionAnswer;
  struct Case {
    PermissionKind kind;
    PermissionAnswer main;
    PermissionAnswer popup;
  };
  // Columns are kind, answer for the main view, answer for a popup. Pointer lock is the one kind
  // granted without a question, and to both views.
  const Case cases[] = {
      // The server holds the notification permission already: whoever asks is another origin.
      {kNotifications, kDeny, kDeny}, {kCamera, kAskUser, kDeny},
      {kMicrophone, kAskUser, kDeny}, {kCameraAndMicrophone, kAskUser, kDeny},
      {kLocation, kAskUser, kDeny},   {kPointerLock, kAllow, kAllow},
      {kOther, kDeny, kDeny},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(permission_answer(c.kind, AskingView::kMain), c.main) << static_cast<int>(c.kind);
    EXPECT_EQ(permission_answer(c.kind, AskingView::kPopup), c.popup) << static_cast<int>(c.kind);
  }
}

TEST(PermissionRules, EveryAskedKindHasAQuestionInBothLanguages) {
  for (const auto kind : {PermissionKind::kCamera, PermissionKind::kMicrophone, PermissionKind::kCameraAndMicrophone,
                          PermissionKind::kLocation}) {
    const PermissionTexts polish = permission_texts(kind, "pl");
    const PermissionTexts english = permission_texts(kind, "en");
    EXPECT_FALSE(polish.question.empty());
    // Differing questions show that neither language silently falls back to the other.
    EXPECT_NE(polish.question, english.question);
    EXPECT_EQ(polish.allow, "Zezwól");
    EXPECT_EQ(english.deny, "Deny");
  }
  // A language without texts of its own, here "de", gets the English ones.
  EXPECT_EQ(permission_texts(PermissionKind::kCamera, "de").question,
            "This server asks to use your camera. Allow it this time?");
  EXPECT_EQ(permission_texts(PermissionKind::kLocation, "pl").question,
            "Ten serwer prosi o Twoje położenie. Zezwolić tym razem?");
}

TEST(PermissionRules, TheServersUrlIsTheOneTheLauncherPageFrames) {
  EXPECT_EQ(server_base_url("192.168.1.100"), "http://192.168.1.100:8000");
  EXPECT_EQ(server_base_url("morv.example.org"), "http://morv.example.org:8000");
}

}  // namespace
}  // namespace morv

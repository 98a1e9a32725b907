/*
 * Settles a page's permission request from its kind and the asking view alone, and words the
 * question where the user decides. The kinds that permission_answer() can leave to the user are
 * those that permission_texts() has a question for, so the two switches must change together. The
 * server's address is built here as well, from the stored address and the fixed port.
 */
#include "permission_rules.h"

#include "server_name.h"

namespace morv {

PermissionAnswer permission_answer(PermissionKind kind, AskingView view) {
  switch (kind) {
    case PermissionKind::kPointerLock:
      // As in a browser: a page may lock the pointer after a click, and
      // the user's Escape frees it.
      return PermissionAnswer::kAllow;
    case PermissionKind::kCamera:
    case PermissionKind::kMicrophone:
    case PermissionKind::kCameraAndMicrophone:
    case PermissionKind::kLocation:
      return view == AskingView::kMain ? PermissionAnswer::kAskUser : PermissionAnswer::kDeny;
    case PermissionKind::kNotifications:
    case PermissionKind::kOther:
      return PermissionAnswer::kDeny;
  }
  // Neither switch has a default; a value outside the enum ends here and is denied.
  return PermissionAnswer::kDeny;
}

std::string server_base_url(std::string_view stored_address) {
  // The address goes in unchanged, so it must already have the form that a URL takes as its host.
  return "http://" + std::string(stored_address) + ":" + std::string(kServerPort);
}

PermissionTexts permission_texts(PermissionKind kind, std::string_view language) {
  const bool polish = language == "pl";
  std::string_view what;
  switch (kind) {
    case PermissionKind::kCamera:
      what = polish ? "Ten serwer prosi o dostęp do kamery." : "This server asks to use your camera.";
      break;
    case PermissionKind::kMicrophone:
      what = polish ? "Ten serwer prosi o dostęp do mikrofonu." : "This server asks to use your microphone.";
      break;
    case PermissionKind::kCameraAndMicrophone:
      what = polish ? "Ten serwer prosi o dostęp do kamery i mikrofonu."
                    : "This server asks to use your camera and microphone.";
      break;
    case PermissionKind::kLocation:
      what = polish ? "Ten serwer prosi o Twoje położenie." : "This server asks to know your location.";
      break;
    case PermissionKind::kNotifications:
    case PermissionKind::kPointerLock:
    case PermissionKind::kOther:
      // The question is empty, but the button labels are filled in all the same.
      return {"", polish ? "Zezwól" : "Allow", polish ? "Odmów" : "Deny"};
  }
  const std::string_view once = polish ? " Zezwolić tym razem?" : " Allow it this time?";
  // The question is joined from two parts and so owns its text; the labels are views of literals.
  return {std::string(what) + std::string(once), polish ? "Zezwól" : "Allow", polish ? "Odmów" : "Deny"};
}

}  // namespace morv

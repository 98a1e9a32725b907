#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morv {

// What a page asks the engine for.
enum class PermissionKind {
  kNotifications,
  kCamera,
  kMicrophone,
  kCameraAndMicrophone,
  kLocation,
  kPointerLock,
  kOther,  // screen sharing, clipboard reading, device names, media keys, storage access, plugins
};

// The view whose page asks. Permission requests carry no origin, so who can
// reach a request at all decides: in the main view only documents of the
// server can ask for the camera, the microphone and the location (the tab
// frames' `allow` attribute names the server's origin alone, and the
// web-process module refuses them in every other document), and the
// server's origin holds the notification permission before any page runs,
// so a notification request that arrives comes from another origin. A
// popup may show any site, and the server's pages are never HTTPS, so
// every page that can ask there is another site's.
enum class AskingView { kMain, kPopup };

enum class PermissionAnswer { kAllow, kDeny, kAskUser };

PermissionAnswer permission_answer(PermissionKind kind, AskingView view);

// Requests of one kind that wait for the user's one answer; more are
// refused at once, so that a page asking in a loop piles up nothing.
inline constexpr std::size_t kMaxWaitingRequests = 32;

// How long the question must have been on screen, with the keyboard's
// focus, before its "Allow" takes an answer: the keys and clicks that the
// user aimed at the page in the moment it asked (a game's arrow keys and
// Space, a double click) must not allow anything. Denying takes no wait.
inline constexpr unsigned kAllowDelayMs = 800;

// The server's address as the launcher page frames it, "http://<address>:8000".
std::string server_base_url(std::string_view stored_address);

// The question put to the user, in the launcher page's language ("pl"
// gives Polish, anything else English); empty for a kind that is never asked.
struct PermissionTexts {
  std::string question;
  std::string_view allow;
  std::string_view deny;
};
PermissionTexts permission_texts(PermissionKind kind, std::string_view language);

}  // namespace morv

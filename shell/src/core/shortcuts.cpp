/*
 * Maps a key press to the name of an action by comparing keysym and modifiers, with no state kept
 * between calls. match_shortcut tests its groups in a fixed order: bare function keys, Alt, Ctrl
 * with Tab, Ctrl with Shift, then Ctrl alone; a press that fits none gives nullopt.
 * page_goes_first classifies such an action by its text, while match_find_key is a separate table
 * for the find bar's field.
 */
#include "shortcuts.h"

namespace morv {
namespace {

// X keysyms (the values GDK uses too), so this file needs no GDK header.
constexpr unsigned kTab = 0xff09, kIsoLeftTab = 0xfe20;
constexpr unsigned kPageUp = 0xff55, kPageDown = 0xff56;
constexpr unsigned kLeft = 0xff51, kRight = 0xff53;
constexpr unsigned kF3 = 0xffc0, kF5 = 0xffc2, kF11 = 0xffc8;
constexpr unsigned kReturn = 0xff0d, kKpEnter = 0xff8d, kEscape = 0xff1b;
constexpr unsigned kPlus = 0x2b, kEqual = 0x3d, kMinus = 0x2d, kUnderscore = 0x5f;
constexpr unsigned kKpAdd = 0xffab, kKpSubtract = 0xffad, kKp0 = 0xffb0;
constexpr unsigned kZero = 0x30, kOne = 0x31, kNine = 0x39;

// With Caps Lock on, Ctrl+T can arrive as 'T' without Shift, so capitals are folded before
// comparing: 84 + 32 = 116, 't'. Other keysyms pass unchanged.
unsigned lower_letter(unsigned keyval) { return keyval >= 'A' && keyval <= 'Z' ? keyval + 32 : keyval; }

}  // namespace

std::optional<Shortcut> match_shortcut(const KeyPress& key) {
  const unsigned k = lower_letter(key.keyval);
  if (!key.control && !key.alt && !key.shift && k == kF5) return Shortcut{"reload"};
  if (!key.control && !key.alt && !key.shift && k == kF11) return Shortcut{"fullscreen"};
  if (!key.control && !key.alt && k == kF3) return Shortcut{key.shift ? "find-previous" : "find-next"};
  if (key.alt && !key.control) {
    if (k == kLeft) return Shortcut{"back"};
    if (k == kRight) return Shortcut{"forward"};
    return std::nullopt;
  }
  if (!key.control || key.alt) return std::nullopt;

  // Tab has to come before the Shift block, which returns nullopt for everything but zoom.
  // Shift+Tab can arrive as its own keysym, which counts as "previous" whatever the Shift flag
  // says.
  if (k == kTab || k == kIsoLeftTab) return Shortcut{key.shift || k == kIsoLeftTab ? "previous" : "next"};
  if (key.shift) {
    // Ctrl+Shift+= is how Ctrl+plus is typed on many layouts.
    if (k == kPlus || k == kEqual) return Shortcut{"zoom-in"};
    if (k == kUnderscore) return Shortcut{"zoom-out"};
    return std::nullopt;
  }
  if (k == 't') return Shortcut{"new"};
  if (k == 'w') return Shortcut{"close"};
  if (k == 'r') return Shortcut{"reload"};
  if (k == 'f') return Shortcut{"find"};
  if (k == 'p') return Shortcut{"print"};
  if (k == kPageDown) return Shortcut{"next"};
  if (k == kPageUp) return Shortcut{"previous"};
  // Ctrl+3 gives 0x33 - 0x30 = 3; Ctrl+9 gives 0, the last tab, however many are open.
  if (k >= kOne && k <= kNine) return Shortcut{"select", k == kNine ? 0 : static_cast<int>(k - kZero)};
  if (k == kPlus || k == kEqual || k == kKpAdd) return Shortcut{"zoom-in"};
  if (k == kMinus || k == kKpSubtract) return Shortcut{"zoom-out"};
  if (k == kZero || k == kKp0) return Shortcut{"zoom-reset"};
  return std::nullopt;
}

bool page_goes_first(const Shortcut& shortcut) {
  const std::string& action = shortcut.action;
  return action == "reload" || action.starts_with("zoom-") || action.starts_with("find") || action == "print";
}

std::optional<std::string> match_find_key(const KeyPress& key) {
  if (key.control || key.alt) return std::nullopt;
  if (key.keyval == kReturn || key.keyval == kKpEnter) return key.shift ? "find-previous" : "find-next";
  if (key.keyval == kEscape && !key.shift) return "find-close";
  return std::nullopt;
}

}  // namespace morv

#pragma once

namespace morv {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The smallest popup window, and the size of one whose page asked for none.
inline constexpr WindowSize kMinPopupSize{200, 150};
inline constexpr WindowSize kDefaultPopupSize{800, 600};

// The content size of a popup window: what its page asked for (a side of 0
// or less: not asked), at least the smallest size and at most `bounds`, the
// screen's work area, which wins when the two disagree.
WindowSize popup_size(WindowSize requested, WindowSize bounds);

}  // namespace morv

#pragma once

#include <webkit2/webkit2.h>

namespace morv {

// Puts the frame history script into the tab frames of the launcher page,
// in the shell's script world (not the page's, not the bridge's): it lets
// the launcher page reload a tab frame and step through that frame's own
// history, which a frame of another origin does not allow its parent.
class FrameHistory {
 public:
  explicit FrameHistory(WebKitUserContentManager* manager);
  FrameHistory(const FrameHistory&) = delete;
  FrameHistory& operator=(const FrameHistory&) = delete;
};

}  // namespace morv

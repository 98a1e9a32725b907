#include "frame_history.h"

#include <stdexcept>

#include "script_world.h"

namespace morv {

FrameHistory::FrameHistory(WebKitUserContentManager* manager) {
  // The script itself does nothing outside the launcher's tab frames.
  if (!add_shell_frame_script(manager, "frame_history.js")) {
    throw std::runtime_error("the frame history script is not embedded");
  }
}

}  // namespace morv

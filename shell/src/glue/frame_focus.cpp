/*
 * Hands the focus script to the helper shared by frame scripts.
 */
#include "frame_focus.h"

#include "script_world.h"

namespace morv {

void add_frame_focus_script(WebKitUserContentManager* manager) { add_shell_frame_script(manager, "frame_focus.js"); }

}  // namespace morv

#pragma once

#include <webkit2/webkit2.h>

namespace morv {

// Puts the frame focus script into every framed page of `manager`'s views,
// in the shell's script world: a page whose tab is shown again gets its
// focused element back.
void add_frame_focus_script(WebKitUserContentManager* manager);

}  // namespace morv

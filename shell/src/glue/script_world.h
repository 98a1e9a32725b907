#pragma once

#include <string_view>

#include <webkit2/webkit2.h>

namespace morv {

// The script world of the scripts that the shell puts into the main view's
// documents (the launcher page and its tab frames). The pages never see it;
// the shell's scripts share it because every world costs each document a
// global object of its own, and a frame's document is built while its tab
// loads.
inline constexpr const char* kShellScriptWorld = "morv-shell";

// Adds the embedded shell script `file` to every frame of `manager`'s views,
// at document start, in the shell's script world: a URL pattern cannot name
// "frames of the launcher page", so each script checks its document itself.
// False when no such script is embedded.
bool add_shell_frame_script(WebKitUserContentManager* manager, std::string_view file);

}  // namespace morv

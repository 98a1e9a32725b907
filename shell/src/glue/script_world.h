#pragma once

namespace morv {

// The script world of the scripts that the shell puts into the main view's
// documents (the launcher page and its tab frames). The pages never see it;
// the shell's scripts share it because every world costs each document a
// global object of its own, and a frame's document is built while its tab
// loads.
inline constexpr const char* kShellScriptWorld = "morv-shell";

}  // namespace morv

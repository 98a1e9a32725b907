#pragma once

namespace morv {

// The script world of the shell's scripts in the launcher page (its early
// connection to the server), which the page never sees. Nothing of the
// shell's runs in a framed page's document: every world costs each
// document it runs in a global object of its own.
inline constexpr const char* kShellScriptWorld = "morv-shell";

}  // namespace morv

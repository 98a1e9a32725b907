#pragma once

namespace morv {

// The script world of the shell's scripts in the main view: the launcher
// page's early connection, and the web-process module's calls in the
// launcher page and in a tab frame it reloads. The pages never see it. One
// world for all of them, because every world costs each document it runs
// in a global object of its own.
inline constexpr const char* kShellScriptWorld = "morv-shell";

}  // namespace morv

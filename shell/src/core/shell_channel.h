#pragma once

#include <cstddef>
#include <string_view>

namespace morv {

// The launcher page and the shell talk through the shell's module in the
// web process, as user messages between the module and the view: the UI
// process then never runs a script engine of its own, and a framed page has
// no message handler that it could post to. The messages' names and
// parameters are in tab_protocol.h.

// The one answer to every call that is turned away, by the call gate or
// by the module before it. It says nothing about why, so a caller learns
// nothing from trying.
inline constexpr std::string_view kCallRefused = "call refused";

// What the module puts on the launcher document's window for the bridge
// script, which takes it away again before the page's own scripts run.
inline constexpr const char* kShellChannelName = "__MORV_CHANNEL__";
// Calls longer than this many UTF-16 units are refused in the web process;
// the shell refuses more than as many bytes anyway.
inline constexpr std::size_t kMaxChannelUnits = std::size_t{64} * 1024;

}  // namespace morv

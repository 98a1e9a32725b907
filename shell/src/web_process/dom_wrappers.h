#pragma once

#include <glib.h>

namespace morv {

// Lets go, on a later turn of the loop, of a wrapper of the engine's DOM
// API whose object has gone for good: a tab's window whose document left,
// a closed tab's frame element. Nothing may use the wrapper after this.
void let_wrapper_go(gpointer wrapper);

}  // namespace morv

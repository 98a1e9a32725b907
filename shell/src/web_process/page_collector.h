#pragma once

#include <JavaScriptCore/JavaScript.h>

namespace morv {

// Has the script engine collect in full once a burst of tab closes is over,
// so that the closed tabs' pages are freed. `context` gives the launcher
// page's script context when the collection runs, or null.
void collect_closed_pages_soon(JSGlobalContextRef (*context)());

}  // namespace morv

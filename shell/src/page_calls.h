#pragma once

#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "command_call.h"

namespace morv {

// Calls the launcher page's global function `function` with `args` (a JSON
// array) and hands its awaited result to `done`, as JSON. The name and the
// arguments travel as values of a fixed script, never as script text.
void call_page_function(WebKitWebView* view, const std::string& function, const Json& args,
                        std::function<void(Result<Json>)> done = {});

}  // namespace morv

#include "script_time_limit.h"

#include <algorithm>

#include "leave_question.h"

// The engine's C interface for script time limits; exported by its
// library, but declared in a header that it does not install.
extern "C" {
using ShouldTerminate = bool (*)(JSContextRef, void*);
void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef, double, ShouldTerminate, void*);
void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef);
}

namespace morv {

// Asked by the script engine, on the thread that runs the script, about a
// script that has run longer than the limit; `running` is the global object
// that it was entered from (an event's handler: the handler's own). Only
// reads the list, which changes only while no script runs.
bool ScriptTimeLimit::stops_script(JSContextRef running, void* self) {
  const auto& bounded = static_cast<ScriptTimeLimit*>(self)->bounded_;
  return std::any_of(bounded.begin(), bounded.end(), [&](const Bounded& one) { return one.global == running; });
}

void ScriptTimeLimit::bound(const std::string& key, JSGlobalContextRef global) {
  JSGlobalContextRetain(global);
  bounded_.push_back({key, global});
  // The time limit is set while any global is bounded.
  if (limited_) return;
  limited_ = JSContextGetGroup(bounded_.front().global);
  JSContextGroupSetExecutionTimeLimit(limited_, kLeaveHandlerSeconds, stops_script, this);
}

void ScriptTimeLimit::unbound(const std::string& key) {
  std::erase_if(bounded_, [&](const Bounded& bounded) {
    if (bounded.key != key) return false;
    JSGlobalContextRelease(bounded.global);
    return true;
  });
  // No time limit at all while nothing is closing: the engine then keeps no
  // clock on the scripts it runs.
  if (bounded_.empty() && limited_) {
    JSContextGroupClearExecutionTimeLimit(limited_);
    limited_ = nullptr;
  }
}

}  // namespace morv

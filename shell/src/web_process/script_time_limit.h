#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <string>
#include <vector>

namespace morv {

// The script engine's time limit, for the scripts of chosen documents only.
// The limit holds for every document of the process at once, but for each
// script that runs over it the engine asks whether to stop it, naming the
// global object that the script was entered from: only the scripts entered
// from a bounded global are stopped.
class ScriptTimeLimit {
 public:
  ScriptTimeLimit() = default;
  ScriptTimeLimit(const ScriptTimeLimit&) = delete;
  ScriptTimeLimit& operator=(const ScriptTimeLimit&) = delete;

  // From now on, scripts entered from `global` that run longer than the
  // limit are stopped, until unbound(key). `key` says why.
  void bound(const std::string& key, JSGlobalContextRef global);
  void unbound(const std::string& key);

 private:
  // A global held so that its address names no other document meanwhile.
  struct Bounded {
    std::string key;
    JSGlobalContextRef global = nullptr;
  };

  static bool stops_script(JSContextRef running, void* self);

  std::vector<Bounded> bounded_;
  JSContextGroupRef limited_ = nullptr;  // the group with the time limit set
};

}  // namespace morv

#pragma once

#include <webkit2/webkit2.h>

#include "gobject_ptr.h"

namespace morv {

// Files dragged in from other programs are taken by the shell: the web view
// never sees the drag, so neither the launcher page nor a framed page
// receives it. Drags that start inside the view keep working.
class DropGuard {
 public:
  explicit DropGuard(WebKitWebView* view);
  DropGuard(const DropGuard&) = delete;
  DropGuard& operator=(const DropGuard&) = delete;

 private:
  SignalConnection motion_, drop_, leave_, data_received_;
};

}  // namespace morv

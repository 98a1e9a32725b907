#pragma once

#include <sys/types.h>

#include "result.h"

namespace morv {

// Whether the web engine's sandbox can start on this machine: runs the
// engine's bubblewrap once, in namespaces of its own. Where it cannot
// (no user namespaces, a container that forbids them), the engine would
// abort at its first web process; this tells why, before any page loads.
class SandboxCheck {
 public:
  // Starts the check unless `sandboxed` is false; it runs while the program
  // starts up, since making the namespaces takes some tens of milliseconds.
  explicit SandboxCheck(bool sandboxed);
  ~SandboxCheck();
  SandboxCheck(const SandboxCheck&) = delete;
  SandboxCheck& operator=(const SandboxCheck&) = delete;

  // Waits for the check to end; why the sandbox cannot start, if it cannot.
  Result<void> result();

 private:
  pid_t pid_ = -1;
  int error_output_ = -1;
  Result<void> result_;
};

}  // namespace morv

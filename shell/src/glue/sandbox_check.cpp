/*
 * Tries out bubblewrap by running `true` inside it: the constructor starts the child, and result()
 * collects its error output and exit status.
 */
#include "sandbox_check.h"

#include <cerrno>
#include <string>

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morv {

SandboxCheck::SandboxCheck(bool sandboxed) {
  if (!sandboxed) return;
  // The engine runs this bubblewrap, by its full path; every namespace that
  // a sandbox may need.
  const char* argv[] = {"/usr/bin/bwrap", "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "true", nullptr};
  GError* error = nullptr;
  GPid pid = 0;
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
                                nullptr, nullptr, &pid, nullptr, nullptr, &error_output_, &error)) {
    result_ = Error{error->message};
    g_error_free(error);
    return;
  }
  pid_ = pid;
}

// Collects the child even if nobody asked for the result, so no zombie or open pipe remains.
SandboxCheck::~SandboxCheck() { (void)result(); }

// A negative pid_ means no child to wait for: not wanted, not started or already collected. Later
// calls repeat the stored result.
Result<void> SandboxCheck::result() {
  if (pid_ < 0) return result_;
  std::string said;
  char chunk[512];
  // Read to the end before waiting, as a child blocked on a full pipe would never exit.
  for (;;) {
    const ssize_t got = ::read(error_output_, chunk, sizeof chunk);
    if (got > 0) {
      said.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(error_output_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (auto end = said.find('\n'); end != std::string::npos) said.resize(end);
    result_ = Error{said.empty() ? "bubblewrap failed" : said};
  }
  return result_;
}

}  // namespace morv

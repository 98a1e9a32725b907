#pragma once

#include <optional>
#include <string>
#include <vector>

#include "environment.h"
#include "result.h"

namespace morv {

// One change of an environment variable: a new value, or none to unset it.
struct EnvironmentChange {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const EnvironmentChange&) const = default;
};

// The changes that give the web engine user folders its sandbox can be
// built from. GLib reads HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR once for
// the whole process, and the engine's sandbox takes from them:
// - the home folder must be an existing folder that this user may search
//   (the engine resolves it when a path is added to the sandbox, and fails
//   on a home that does not; the sandbox binds optional paths below it);
// - the configuration and runtime folders may be missing, but no part of
//   their path may be something other than a folder, nor a folder this
//   user may not search (the sandbox binds optional paths below them, and
//   anything but a missing one stops it).
// A home that does not do is replaced by `database_home` when that does,
// else by "/"; a configuration or runtime folder that does not do is unset,
// so that GLib's own fallback applies (the home's ".config", the cache
// folder). When the fallback does not do either, the sandbox cannot start:
// the error names the folder; without the sandbox, that folder stays.
Result<std::vector<EnvironmentChange>> engine_folder_changes(const Environment& environment,
                                                             const std::optional<std::string>& database_home,
                                                             bool sandboxed);

// Whether the engine's own switch, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS,
// turns its sandbox off: the engine takes any value but "0" as off, the
// empty one included.
bool sandbox_switched_off(const Environment& environment);

// Applies those changes to GLib's user folders alone, before anything in
// the process has read them: GLib reads them once and keeps them for the
// process, so the engine and GTK get the changed folders while the process
// environment, which the address store and every program started from here
// read, is left as the user set it.
Result<void> prepare_engine_folders(bool sandboxed);

}  // namespace morv

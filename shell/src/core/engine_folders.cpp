#include "engine_folders.h"

#include <cerrno>
#include <cstdlib>

#include <glib.h>

#include <sys/stat.h>
#include <unistd.h>

#include "user_folders.h"

namespace morv {
namespace {

// A folder this user may search: the sandbox stops at a path below one it
// may not (another user's home or runtime folder, kept after a change of
// user).
bool is_open_folder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Missing is fine too: the sandbox skips optional paths that do not exist,
// but stops at one below a file.
bool can_be_folder(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) return is_open_folder(path);
  return errno == ENOENT;
}

}  // namespace

Result<std::vector<EnvironmentChange>> engine_folder_changes(const Environment& environment,
                                                             const std::optional<std::string>& database_home,
                                                             bool sandboxed) {
  std::vector<EnvironmentChange> changes;

  // As GLib reads it: HOME whenever it is set, the empty text included.
  const std::optional<std::string> home_variable = environment.get("HOME");
  std::string home = home_variable ? *home_variable : database_home.value_or("/");
  if (!is_open_folder(home)) {
    home = database_home && is_open_folder(*database_home) ? *database_home : "/";
    changes.push_back({"HOME", home});
  }

  // GLib takes a folder's variable when it is not empty, else the fallback.
  auto folder_or_fallback = [&](const char* variable, const std::string& fallback) -> Result<void> {
    if (auto value = environment.get(variable); value && !value->empty()) {
      if (can_be_folder(*value)) return {};
      changes.push_back({variable, std::nullopt});
    }
    if (!sandboxed || can_be_folder(fallback)) return {};
    return Error{"the folder " + fallback +
                 " is out of reach: a part of it is a file, or a folder this user may not search"};
  };
  if (auto config = folder_or_fallback("XDG_CONFIG_HOME", join_path(home, ".config")); !config) {
    return Error{config.error()};
  }
  const std::optional<std::string> cache_variable = environment.get("XDG_CACHE_HOME");
  const std::string cache = cache_variable && !cache_variable->empty() ? *cache_variable : join_path(home, ".cache");
  if (auto runtime = folder_or_fallback("XDG_RUNTIME_DIR", cache); !runtime) return Error{runtime.error()};
  return changes;
}

namespace {

void apply(const std::vector<EnvironmentChange>& changes) {
  for (const auto& change : changes) {
    if (change.value) {
      ::setenv(change.name.c_str(), change.value->c_str(), /*overwrite=*/1);
    } else {
      ::unsetenv(change.name.c_str());
    }
  }
}

}  // namespace

bool sandbox_switched_off(const Environment& environment) {
  const std::optional<std::string> value = environment.get("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
  return value && *value != "0";
}

Result<void> prepare_engine_folders(bool sandboxed) {
  const Environment environment = Environment::process();
  auto changes = engine_folder_changes(environment, database_home(), sandboxed);
  if (!changes) return Error{changes.error()};
  if (changes->empty()) return {};
  std::vector<EnvironmentChange> originals;
  for (const auto& change : *changes) originals.push_back({change.name, environment.get(change.name)});
  apply(*changes);
  // The first reads, which GLib keeps.
  g_get_home_dir();
  g_get_user_config_dir();
  g_get_user_data_dir();
  g_get_user_cache_dir();
  g_get_user_runtime_dir();
  apply(originals);
  return {};
}

}  // namespace morv

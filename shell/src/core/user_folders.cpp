/*
 * Finds per-user folders from the environment, falling back to the user database. site_data_paths
 * asks user_folder for each base, which turns to user_home only when the XDG variable is unusable,
 * and that to database_home only without HOME. Failures travel back up as an empty optional, then
 * as an Error.
 */
#include "user_folders.h"

#include <cerrno>
#include <vector>

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace morv {

std::optional<std::string> database_home() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no suggestion, hence the 1024 to start from.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  struct passwd entry {};
  struct passwd* found = nullptr;
  for (;;) {
    const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // Doubling from 1024 stops at 1 MiB; an ERANGE at that size falls through to the failure
    // below.
    if (rc == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc == EINTR) continue;
    // A missing entry is no error to getpwuid_r: it returns 0 and leaves `found` null.
    if (rc != 0 || found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] == '\0') {
      return std::nullopt;
    }
    // pw_dir points into `buffer`, so it is copied before the buffer goes.
    return std::string(entry.pw_dir);
  }
}

std::optional<std::string> user_home(const Environment& environment) {
  std::optional<std::string> home = environment.get("HOME");
  if (!home || home->empty()) home = database_home();
  return home;
}

std::string join_path(std::string_view left, std::string_view right) {
  std::string joined(left);
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += right;
  return joined;
}

Result<std::string> user_folder(const Environment& environment, UserFolder which) {
  struct Rule {
    const char* variable;
    const char* under_home;
  };
  static constexpr Rule kRules[] = {
      {"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".local/share"}, {"XDG_CACHE_HOME", ".cache"}};
  // The enum value is the index, so kRules must keep the order of UserFolder.
  const Rule& rule = kRules[static_cast<int>(which)];
  if (auto xdg = environment.get(rule.variable); xdg && !xdg->empty() && xdg->front() == '/') return *xdg;
  std::optional<std::string> home = user_home(environment);
  if (!home) return Error{"unknown path"};
  return join_path(*home, rule.under_home);
}

Result<SiteDataPaths> site_data_paths(const Environment& environment, std::string_view app_id) {
  auto data = user_folder(environment, UserFolder::kData);
  if (!data) return Error{data.error()};
  auto cache = user_folder(environment, UserFolder::kCache);
  if (!cache) return Error{cache.error()};
  return SiteDataPaths{join_path(*data, app_id), join_path(*cache, app_id)};
}

}  // namespace morv

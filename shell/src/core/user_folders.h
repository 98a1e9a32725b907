#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "environment.h"
#include "result.h"

namespace morv {

// The three per-user base folders of the XDG base directory rules.
enum class UserFolder { kConfig, kData, kCache };

// The base folder: its XDG variable when that holds an absolute path (a
// relative or empty value is ignored, as the rules say), otherwise the home
// folder joined with ".config", ".local/share" or ".cache". The home folder
// is HOME when set and not empty, else the user database's entry for the
// real user; "unknown path" when there is neither.
Result<std::string> user_folder(const Environment& environment, UserFolder which);

// Where the web view keeps the site data of the application `app_id`:
// local storage and cookies under the data folder, caches under the cache
// folder.
struct SiteDataPaths {
  std::string data_dir;
  std::string cache_dir;
};
Result<SiteDataPaths> site_data_paths(const Environment& environment, std::string_view app_id);

// The home folder that the user database records for the real user.
std::optional<std::string> database_home();

// HOME, or the user database's home when HOME is unset or empty.
std::optional<std::string> user_home(const Environment& environment);

// Joins two path parts with one "/" unless the left one already ends with it.
std::string join_path(std::string_view left, std::string_view right);

}  // namespace morv

#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "environment.h"
#include "result.h"

namespace morv {

// The longest file name, in bytes, that the usual Linux file systems take.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// A file name that is safe to create in the download folder: the last part
// of what the server suggested, with no folder, no control characters and
// no leading dot; "download" when nothing usable is left.
std::string safe_file_name(std::string_view suggested);

// `name`, or "name (n).ext" for n > 0, within `max_bytes`: a name that does
// not fit loses the end of its stem, never its extension or number, and is
// cut between characters, so that it stays valid UTF-8.
std::string numbered_file_name(std::string_view name, long n, std::size_t max_bytes = kMaxFileNameBytes);

// Creates `folder`/`name`, or else the first of "name (1).ext",
// "name (2).ext", ... that does not exist yet, and returns its path. Each
// name is shortened to `max_bytes` as numbered_file_name does. `create`
// must create the file exclusively and return 0, or the errno of its
// failure: EEXIST takes the next number, any other error ends the search.
// Choosing the name and taking it are thus one step, so no file is
// replaced or shared, however close together two downloads start.
Result<std::string> create_unique_file(const std::string& folder, const std::string& name,
                                       const std::function<int(const std::string&)>& create,
                                       std::size_t max_bytes = kMaxFileNameBytes);

// `text` cut to at most `max_chars` characters for the user to read: its
// start, "…" and its last `tail_chars` characters (where a file name keeps
// its extension and number). Invalid UTF-8 is repaired first.
std::string cut_for_display(std::string_view text, std::size_t max_chars, std::size_t tail_chars);

// A downloaded file's name as the launcher's message shows it.
inline std::string shown_file_name(std::string_view name) { return cut_for_display(name, 80, 20); }

// The download folder as `xdg-user-dir DOWNLOAD` answers it: the last
// XDG_DOWNLOAD_DIR assignment of `user_dirs` (the user-dirs.dirs file, when
// there is one), else the XDG_DOWNLOAD_DIR variable, else nothing. That
// lookup answers the home folder itself when nothing is configured, and
// downloads never go there: an answer that is not an absolute path, or
// that names `home` itself, gives "`home`/Downloads".
std::string choose_download_folder(std::optional<std::string_view> user_dirs, std::optional<std::string_view> variable,
                                   std::string_view home);

// The download folder for the user of `environment`: reads
// user-dirs.dirs in the config folder, and takes "Downloads" in the home
// folder as well when the answer is the home folder under another name
// (a link to it). "unknown path" when there is no home folder.
Result<std::string> download_folder(const Environment& environment);

}  // namespace morv

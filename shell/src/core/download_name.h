#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace morv {

// A file name that is safe to create in the download folder: the last part
// of what the server suggested, with no folder, no control characters and
// no leading dot; "download" when nothing usable is left.
std::string safe_file_name(std::string_view suggested);

// `folder`/`name`, or the first of "name (1).ext", "name (2).ext", ... for
// which `exists` is false, so that no existing file is replaced.
std::string unique_path(const std::string& folder, const std::string& name,
                        const std::function<bool(const std::string&)>& exists);

}  // namespace morv

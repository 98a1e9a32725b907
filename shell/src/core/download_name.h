#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "result.h"

namespace morv {

// A file name that is safe to create in the download folder: the last part
// of what the server suggested, with no folder, no control characters and
// no leading dot; "download" when nothing usable is left.
std::string safe_file_name(std::string_view suggested);

// Creates `folder`/`name`, or else the first of "name (1).ext",
// "name (2).ext", ... that does not exist yet, and returns its path.
// `create` must create the file exclusively and return 0, or the errno of
// its failure: EEXIST takes the next number, any other error ends the
// search. Choosing the name and taking it are thus one step, so no file is
// replaced or shared, however close together two downloads start.
Result<std::string> create_unique_file(const std::string& folder, const std::string& name,
                                       const std::function<int(const std::string&)>& create);

}  // namespace morv

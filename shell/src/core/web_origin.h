#pragma once

#include <string>
#include <string_view>

namespace morv {

// The origin of an http or https address, written as the web engine writes
// a document's origin: scheme and host in lower case, an IPv6 host in
// brackets, the port only when it is not the scheme's own. Empty for an
// address of any other scheme, one without a host, or one that is no URL.
std::string http_origin(std::string_view uri);

}  // namespace morv

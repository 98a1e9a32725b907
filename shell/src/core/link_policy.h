#pragma once

#include <string>
#include <string_view>

namespace morv {

// Where a link that asks for a new window goes.
enum class LinkAction {
  kOpenTab,         // a page of the server: a new workspace tab
  kOpenInBrowser,   // another web site: the user's default browser
  kOpenWithSystem,  // mailto: and tel:, the system's handler
  kRefuse,          // anything else: nothing opens
};

LinkAction classify_link(std::string_view url, std::string_view base_url);

// "scheme://host[:port]" of an http or https URL, lower case, default port
// left out; empty when the URL has no such origin.
std::string web_origin(std::string_view url);

}  // namespace morv

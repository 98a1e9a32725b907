#pragma once

#include <string>
#include <vector>

namespace morv {

// The dictionaries to check spelling with, for the user's locale names in
// order of preference (as the C library's locale variables give them:
// "pl_PL.UTF-8", "pl_PL", "pl", "C"). Each names a dictionary in the
// "lang_COUNTRY" form that the spelling engine looks up ("pl_PL"); a bare
// language gets its usual country ("pl" -> "pl_PL"). US English ("en_US")
// is always among them, last unless the locales name it earlier.
// Names that are no language (C, POSIX, junk) are left out.
std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names);

}  // namespace morv

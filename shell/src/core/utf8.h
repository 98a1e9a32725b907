#pragma once

#include <string>
#include <string_view>

namespace morv {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
// no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// The bytes with every maximal invalid subsequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace morv

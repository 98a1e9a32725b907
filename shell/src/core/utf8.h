#pragma once

#include <string>
#include <string_view>

namespace morv {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
// no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// The bytes with every maximal invalid subsequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// True for a byte that continues a character begun before it, so that a
// cut before it would split the character.
inline bool continues_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The longest start of `text` of at most `max_bytes` bytes that splits no
// character.
inline std::string_view cut_at_character(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && continues_character(text[end])) --end;
  return text.substr(0, end);
}

}  // namespace morv

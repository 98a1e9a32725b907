/*
 * Walks the text once, counting characters at their first byte, and cuts at the first one beyond a
 * limit.
 */
#include "text_bounds.h"

#include "utf8.h"

namespace morv {

std::string bounded_text(std::string_view text, std::size_t max_chars, std::size_t max_lines) {
  std::size_t chars = 0;
  std::size_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (continues_character(text[i])) continue;
    // Tested before counting, so a text of exactly max_chars stays whole.
    if (chars == max_chars || (text[i] == '\n' && lines == max_lines)) {
      std::string cut(text.substr(0, i));
      cut.append(kCutMark);
      return cut;
    }
    ++chars;
    if (text[i] == '\n') ++lines;
  }
  return std::string(text);
}

}  // namespace morv

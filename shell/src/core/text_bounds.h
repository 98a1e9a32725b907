#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace morv {

// How much of a page's text the shell lays out. A page can hand over
// millions of characters (an alert, a title); laying them out keeps the
// window busy for many seconds, and nobody reads past a screenful.
inline constexpr std::size_t kDialogTextChars = 1500;
inline constexpr std::size_t kDialogTextLines = 30;
inline constexpr std::size_t kPromptDefaultChars = 1000;
inline constexpr std::size_t kTitleChars = 200;

// Marks a text that was cut.
inline constexpr std::string_view kCutMark = "\u2026";

// `text` with at most `max_chars` characters (code points) and `max_lines`
// lines, followed by kCutMark when anything was left out; unchanged when it
// fits. Cuts only before the first byte of a character, so valid UTF-8 stays
// valid, and reads no further than the cut.
std::string bounded_text(std::string_view text, std::size_t max_chars,
                         std::size_t max_lines = std::numeric_limits<std::size_t>::max());

}  // namespace morv

/*
 * Fills a size by size buffer, four bytes per pixel and row by row, with an opaque two-colour
 * square.
 */
#include "app_icon.h"

namespace morv {

std::vector<std::uint8_t> draw_app_icon(int size) {
  // Placeholder drawing: a teal square on dark slate.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Both bounds are strict: at size 16, x and y from 5 to 11 are inside.
      const bool inner = x > size / 4 && x < size * 3 / 4 && y > size / 4 && y < size * 3 / 4;
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) * 4];
      p[0] = inner ? 0x0D : 0x1E;
      p[1] = inner ? 0x94 : 0x29;
      p[2] = inner ? 0x88 : 0x3B;
      p[3] = 0xFF;
    }
  }
  return pixels;
}

}  // namespace morv

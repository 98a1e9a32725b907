#pragma once

#include <cstdint>
#include <vector>

namespace morv {

// The program's mark drawn at `size` by `size` pixels, as straight
// (non-premultiplied) RGBA bytes, row after row. The window icon and the
// installed icons all come from this one drawing.
std::vector<std::uint8_t> draw_app_icon(int size);

}  // namespace morv

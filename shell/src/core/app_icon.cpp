#include "app_icon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace morv {
namespace {

// The mark is described in unit coordinates (0 to 1, y downwards) by signed
// distances, so every size is drawn from the same shapes and each pixel's
// coverage comes straight from its distance to an edge: crisp at 32 px,
// smooth at 256 px, with no bitmap scaled up or down.

struct Point {
  double x;
  double y;
};

struct Colour {
  double r;
  double g;
  double b;
};

constexpr Colour kSlateTop{0x1e, 0x29, 0x3b};
constexpr Colour kSlateBottom{0x0f, 0x17, 0x2a};
constexpr Colour kRim{0x33, 0x41, 0x55};
constexpr Colour kTeal{0x0d, 0x94, 0x88};

// The rounded square that carries the mark.
constexpr double kBoxHalf = 0.45;
constexpr double kBoxRadius = 0.2;

// The "M": one stroke with round ends and joins, its legs standing on the
// baseline and its middle dipping below the shoulders.
constexpr std::array<Point, 5> kStroke{{
    {0.285, 0.705},
    {0.285, 0.315},
    {0.5, 0.565},
    {0.715, 0.315},
    {0.715, 0.705},
}};
constexpr double kStrokeHalfWidth = 0.062;

double rounded_box_distance(Point p) {
  const double qx = std::abs(p.x - 0.5) - (kBoxHalf - kBoxRadius);
  const double qy = std::abs(p.y - 0.5) - (kBoxHalf - kBoxRadius);
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  const double inside = std::min(std::max(qx, qy), 0.0);
  return outside + inside - kBoxRadius;
}

double segment_distance(Point p, Point a, Point b) {
  const double abx = b.x - a.x;
  const double aby = b.y - a.y;
  const double t = std::clamp(((p.x - a.x) * abx + (p.y - a.y) * aby) / (abx * abx + aby * aby), 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * abx), p.y - (a.y + t * aby));
}

double stroke_distance(Point p) {
  double nearest = segment_distance(p, kStroke[0], kStroke[1]);
  for (std::size_t i = 1; i + 1 < kStroke.size(); ++i) {
    nearest = std::min(nearest, segment_distance(p, kStroke[i], kStroke[i + 1]));
  }
  return nearest - kStrokeHalfWidth;
}

// The share of a pixel inside a shape, from the shape's signed distance in pixels.
double coverage(double distance_px) { return std::clamp(0.5 - distance_px, 0.0, 1.0); }

Colour mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0))); }

}  // namespace

std::vector<std::uint8_t> draw_app_icon(int size) {
  if (size <= 0) return {};
  const auto side = static_cast<std::size_t>(size);
  std::vector<std::uint8_t> pixels(side * side * 4);
  const double scale = static_cast<double>(size);
  // A hairline rim keeps the dark square apart from dark panels: one pixel
  // at small sizes, a little more on large ones.
  const double rim_width = std::max(1.0 / scale, 0.012);

  for (std::size_t row = 0; row < side; ++row) {
    for (std::size_t column = 0; column < side; ++column) {
      const Point p{(static_cast<double>(column) + 0.5) / scale, (static_cast<double>(row) + 0.5) / scale};
      const double box = rounded_box_distance(p);
      const double alpha = coverage(box * scale);
      Colour colour = mix(kSlateTop, kSlateBottom, std::clamp((p.y - 0.05) / 0.9, 0.0, 1.0));
      // The rim is the band between the outline and an outline rim_width further in.
      colour = mix(colour, kRim, 0.7 * (1.0 - coverage((box + rim_width) * scale)));
      colour = mix(colour, kTeal, coverage(stroke_distance(p) * scale));

      std::uint8_t* out = &pixels[(row * side + column) * 4];
      out[0] = to_byte(colour.r);
      out[1] = to_byte(colour.g);
      out[2] = to_byte(colour.b);
      out[3] = to_byte(alpha * 255.0);
    }
  }
  return pixels;
}

}  // namespace morv

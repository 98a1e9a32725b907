/*
 * Steps, reads and writes the zoom factor; stepping and parsing both clamp, so their results stay
 * within the bounds.
 */
#include "zoom_level.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace morv {
namespace {

double clamp_zoom(double level) { return std::clamp(level, kMinZoom, kMaxZoom); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

double next_zoom_level(double level, std::string_view action) {
  // Steps multiply, so in and out cancel up to rounding, except at a bound: 4.9 goes to 5.0, not
  // 5.39, and back to about 4.55.
  if (action == "zoom-in") return clamp_zoom(level * kZoomStep);
  if (action == "zoom-out") return clamp_zoom(level / kZoomStep);
  if (action == "zoom-reset") return kDefaultZoom;
  return level;
}

double parse_zoom_level(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  double level = 0;
  // from_chars ignores the locale and takes neither a sign of "+" nor hex.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
  // The end check refuses trailing text such as "1.5x". The finite check comes before clamping,
  // since std::clamp would pass NaN through.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(level)) {
    return kDefaultZoom;
  }
  return clamp_zoom(level);
}

std::string format_zoom_level(double level) {
  char buffer[32];
  // The shortest text that reads back as the same double.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, level);
  if (error != std::errc()) return "1";
  return std::string(buffer, end);
}

std::string launcher_scale_style(double level) {
  // A level of 2.0 gives "zoom: 0.5". Clamping first keeps a level of 0 from dividing to infinity.
  return "html { zoom: " + format_zoom_level(1 / clamp_zoom(level)) + " !important; }";
}

}  // namespace morv

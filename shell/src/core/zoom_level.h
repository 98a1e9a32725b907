#pragma once

#include <string>
#include <string_view>

namespace morv {

// The view's zoom: 1.0 until the zoom keys change it, always within the
// bounds below, kept as one decimal number in a small text file.
inline constexpr double kDefaultZoom = 1.0;
inline constexpr double kMinZoom = 0.3;
inline constexpr double kMaxZoom = 5.0;
inline constexpr double kZoomStep = 1.1;
// The file's name in the launcher's data folder.
inline constexpr std::string_view kZoomFileName = "zoom_level";

// The level that a zoom key ("zoom-in", "zoom-out", "zoom-reset") makes of
// `level`; other actions leave it as it is.
double next_zoom_level(double level, std::string_view action);

// The kept level from the file's text: a number with optional surrounding
// ASCII white space, held within the bounds. Anything else (no text,
// garbage, NaN, infinities) gives the default, so a broken file costs
// nothing but the zoom.
double parse_zoom_level(std::string_view text);

// The style sheet that zooms the launcher page's root by the inverse of the
// view's `level`, so that its own parts keep their size.
std::string launcher_scale_style(double level);

// The text that parse_zoom_level reads back as the same level, whatever
// the locale.
std::string format_zoom_level(double level);

}  // namespace morv

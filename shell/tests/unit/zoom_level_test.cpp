#include "zoom_level.h"

#include <string_view>

#include <gtest/gtest.h>

namespace morv {
namespace {

using namespace std::string_view_literals;

TEST(ZoomLevel, KeptTextGivesTheLevelOrTheDefault) {
  struct Case {
    std::string_view text;
    double expected;
  };
  const Case cases[] = {
      {""sv, kDefaultZoom},  // missing or empty file
      {" \n"sv, kDefaultZoom},
      {"1.21"sv, 1.21},
      {"0.5\n"sv, 0.5},  // a line end added by an editor
      {" 2 "sv, 2.0},
      {"1.5x"sv, kDefaultZoom},  // garbage after the number
      {"big"sv, kDefaultZoom},
      {"1,5"sv, kDefaultZoom},  // a decimal comma
      {"0x2"sv, kDefaultZoom},  // only the leading 0 would be a number
      {"1.5\0"sv, kDefaultZoom},
      {"nan"sv, kDefaultZoom},
      {"-nan"sv, kDefaultZoom},
      {"inf"sv, kDefaultZoom},
      {"1e999"sv, kDefaultZoom},  // beyond a double
      {"100"sv, kMaxZoom},        // beyond the zoom's bounds
      {"0"sv, kMinZoom},
      {"-3"sv, kMinZoom},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_zoom_level(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ZoomLevel, KeysStepWithinTheBoundsAndFormattedLevelsReadBack) {
  double level = kDefaultZoom;
  for (int i = 0; i < 3; ++i) level = next_zoom_level(level, "zoom-in");
  EXPECT_NEAR(level, 1.331, 1e-9);
  EXPECT_EQ(parse_zoom_level(format_zoom_level(level)), level);  // exactly, not nearly
  EXPECT_EQ(next_zoom_level(level, "zoom-reset"), kDefaultZoom);
  EXPECT_EQ(next_zoom_level(level, "find"), level);

  for (int i = 0; i < 40; ++i) level = next_zoom_level(level, "zoom-in");
  EXPECT_EQ(level, kMaxZoom);
  for (int i = 0; i < 60; ++i) level = next_zoom_level(level, "zoom-out");
  EXPECT_EQ(level, kMinZoom);
  EXPECT_EQ(parse_zoom_level(format_zoom_level(level)), kMinZoom);
}

TEST(ZoomLevel, LauncherScaleUndoesTheViewsZoom) {
  EXPECT_EQ(launcher_scale_style(1.0), "html { zoom: 1 !important; }");
  EXPECT_EQ(launcher_scale_style(1.25), "html { zoom: 0.8 !important; }");
  EXPECT_EQ(launcher_scale_style(0.5), "html { zoom: 2 !important; }");
  // A level outside the bounds never comes from the keys; it is held too.
  EXPECT_EQ(launcher_scale_style(0.0), launcher_scale_style(kMinZoom));
}

}  // namespace
}  // namespace morv

/*
 * Fills one constant settings object from build macros and literals on the first call; every later
 * call returns a reference to that same object.
 */
#include "app_settings.h"

#include "build_config.h"

namespace morv {

const AppSettings& app_settings() {
  static const AppSettings settings{
      .identifier = MORV_APP_ID,
      .product_name = MORV_PRODUCT_NAME,
      .global_bridge = true,
      .bridge_window_label = "main",
      .main_window_label = "main",
      .main_window_title = "System Morv",
      .main_window_width = 1280,
      .main_window_height = 720,
      .icon_size = 32,
  };
  return settings;
}

}  // namespace morv
